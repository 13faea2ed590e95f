// Generation: the events of a streamed answer, in generation order. Text chunks never split a
// UTF-8 character; the concatenation of chunk, reasoning and tool-call text is exactly the
// decoding of the generated tokens. A stream ends with one GenerationInfo.
#pragma once

#include <string>
#include <variant>

#include "Platform/Foundation/JsonValue.h"

namespace LanguageModel {

struct TextChunk {
  std::string text;
  friend bool operator==(const TextChunk&, const TextChunk&) = default;
};

// What the model wrote inside its reasoning markers (<think>…</think> or the model's own), the
// markers included.
struct ReasoningText {
  std::string text;
  friend bool operator==(const ReasoningText&, const ReasoningText&) = default;
};

// A well-formed tool call in the model's tool-call markup. Nothing runs it.
struct ToolCall {
  std::string name;
  Foundation::JsonValue arguments;
  std::string text;  // the markup as generated
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// Tool-call markup that could not be read as a call.
struct RejectedToolCall {
  std::string text;
  friend bool operator==(const RejectedToolCall&, const RejectedToolCall&) = default;
};

// cancelled: the consumer stopped the stream (then nobody sees the statistics), or a newer
// message or a clear of the session ended the answer.
enum class StopReason { endToken, budget, cancelled };

struct GenerationInfo {
  int promptTokenCount = 0;      // the whole prompt, also the part the cache already held
  int generationTokenCount = 0;  // the answer's tokens; an end token that stopped it is not one
  double promptSeconds = 0;
  double generationSeconds = 0;
  StopReason stopReason = StopReason::endToken;
  friend bool operator==(const GenerationInfo&, const GenerationInfo&) = default;
};

using Generation = std::variant<TextChunk, ReasoningText, ToolCall, RejectedToolCall, GenerationInfo>;

}  // namespace LanguageModel

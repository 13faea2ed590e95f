// Internal to Runtime/LanguageModel/Generation: OutputMarkup, the markers by which a model's output
// sets text apart from plain answer text: reasoning (<think>…</think>, or the model's own pair) and
// tool calls (<tool_call>…</tool_call>, or a call marker that runs to the end of the output).
// markupFor() picks the markers a tokenizer knows of. Plain data; any thread.
#pragma once

#include <string>
#include <vector>

#include "Runtime/LanguageModel/Generation/Tokenizer.h"

namespace LanguageModel {

struct MarkerPair {
  std::string open;
  std::string close;  // empty: the marked text runs to the end of the output
};

struct OutputMarkup {
  std::vector<MarkerPair> reasoning;
  std::vector<MarkerPair> toolCalls;
};

// <think>…</think> and <tool_call>…</tool_call> always; the other known markers when the
// tokenizer has them as tokens.
OutputMarkup markupFor(const Tokenizer& tokenizer);

}  // namespace LanguageModel

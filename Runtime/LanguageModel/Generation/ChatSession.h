// The language-model runtime as its callers see it: a model loader, the loaded-model handle, and
// chat sessions on it. These are interfaces, so that callers (the inference engine) can be tested
// against scripted fakes; ModelFactory.h gives the CPU implementation.
//
// Threads: a loader and a loaded model may be used from any thread or task. A chat session is used
// by one task at a time; its generation runs on the compute layer's default stream, never on the
// task pool's threads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Foundation/JsonValue.h"
#include "Runtime/LanguageModel/Generation/GenerateParameters.h"
#include "Runtime/LanguageModel/Generation/Generation.h"
#include "Runtime/LanguageModel/Generation/Tokenizer.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

struct ChatSessionSettings {
  std::string instructions;  // the system message; empty instructions are still sent
  GenerateParameters parameters;
  Foundation::JsonValue additionalContext = Foundation::JsonValue::Object{};  // extra chat-template variables
};

class ChatSession {
 public:
  virtual ~ChatSession() = default;

  // The answer to one user message as events (Generation.h). The stream fails with the runtime's
  // error, and ends within one generated token when the consuming task is cancelled while it waits.
  virtual Concurrency::AsyncStream<Generation> streamResponse(std::string userMessage) = 0;

  // The whole answer's text (text chunks only).
  virtual Concurrency::Task<std::string> respond(std::string userMessage) = 0;

  // Drops the conversation and the key-value cache. Never fails.
  virtual Concurrency::Task<void> clear() = 0;
};

// A loaded model: configuration, weights and tokenizer behind the runtime's own serialised access.
class LoadedModel {
 public:
  virtual ~LoadedModel() = default;

  // Plain text encoding: the tokenizer's ids for `text`, with its special tokens. Never fails.
  virtual std::vector<TokenId> encode(std::string_view text) const = 0;

  // A new session on this model; the session keeps the model alive. Fails (std::invalid_argument)
  // only when asked for a setting the runtime does not implement.
  virtual std::unique_ptr<ChatSession> makeChatSession(ChatSessionSettings settings) = 0;
};

class ModelLoader {
 public:
  virtual ~ModelLoader() = default;

  // Loads the model folder at `folder`, asking `tokenizerLoader` for its tokenizer. Runs off the
  // caller's executor; fails with the folder's or the tokenizer loader's error, or with the
  // cancellation error when the calling task is cancelled. A cancelled load stops at its next
  // check, and the call returns only once it has stopped.
  virtual Concurrency::Task<std::shared_ptr<LoadedModel>> load(std::filesystem::path folder,
                                                               std::shared_ptr<const TokenizerLoader> tokenizerLoader) = 0;
};

}  // namespace LanguageModel

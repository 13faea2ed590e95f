// Internal to Runtime/LanguageModel/Generation: ChatSessionState, what a CPU chat session keeps
// between answers: the conversation so far, the key-value cache with the tokens it holds, and the
// stop flag of the answer being generated. Touched only on the compute layer's default stream, so
// it needs no lock; only the count of running answers is read from elsewhere.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Runtime/LanguageModel/Generation/Detail/ConversationCache.h"
#include "Runtime/LanguageModel/Generation/Tokenizer.h"

namespace LanguageModel {

struct ChatSessionState {
  explicit ChatSessionState(const Model& model) : cache(model) {}

  // A new answer or a clear ends the answer under way at its next step.
  void stopCurrentAnswer() {
    if (currentAnswerStop) currentAnswerStop->store(true);
    currentAnswerStop.reset();
  }

  std::vector<ChatMessage> conversation;  // user and assistant turns, after the instructions
  ConversationCache cache;
  std::shared_ptr<std::atomic<bool>> currentAnswerStop;
  std::atomic<int> runningAnswers = 0;
};

}  // namespace LanguageModel

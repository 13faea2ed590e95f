/*
 * Implements a chat session whose state lives in a shared ChatSessionState, changed only by work
 * on the default compute stream. streamResponse() hands each message to a ResponseProducer that
 * writes into the returned stream, and respond() drains that stream into text. clear() queues its
 * state change and waits for it; the destructor queues a stop without waiting.
 */
#include "Runtime/LanguageModel/Generation/Detail/CpuChatSession.h"

#include <variant>

#include "Runtime/Compute/Stream.h"
#include "Runtime/LanguageModel/Generation/Detail/ComputeStreamWork.h"
#include "Runtime/LanguageModel/Generation/Detail/ResponseProducer.h"

namespace LanguageModel {

CpuChatSession::CpuChatSession(std::shared_ptr<const CpuLoadedModel> model, ChatSessionSettings settings)
    : model_(std::move(model)),
      settings_(std::move(settings)),
      state_(std::make_shared<ChatSessionState>(model_->model())) {}

CpuChatSession::~CpuChatSession() {
  // An answer nobody will read any more stops at its next step.
  Compute::Stream::defaultStream().submit([state = state_] { state->stopCurrentAnswer(); });
}

Concurrency::AsyncStream<Generation> CpuChatSession::streamResponse(std::string userMessage) {
  auto [stream, events] = Concurrency::AsyncStream<Generation>::make();
  // The producer is created with shared ownership and started; the caller keeps only the consuming
  // end.
  std::make_shared<ResponseProducer>(model_, state_, settings_, std::move(userMessage), std::move(events))->start();
  return std::move(stream);
}

Concurrency::Task<std::string> CpuChatSession::respond(std::string userMessage) {
  Concurrency::AsyncStream<Generation> stream = streamResponse(std::move(userMessage));
  std::string text;
  bool ended = false;
  while (std::optional<Generation> event = co_await stream.next()) {
    if (const auto* chunk = std::get_if<TextChunk>(&*event)) text += chunk->text;
    // ended records whether a GenerationInfo event arrived; cancellation is checked only when none
    // did.
    ended = ended || std::holds_alternative<GenerationInfo>(*event);
  }
  if (!ended) Concurrency::checkCancellation();  // the stream ended early because this task was cancelled
  co_return text;
}

Concurrency::Task<void> CpuChatSession::clear() {
  // The state is captured by copy, so this work keeps it alive even if the session is destroyed
  // first.
  std::function<void()> work = [state = state_] {
    state->stopCurrentAnswer();
    state->conversation.clear();
    state->cache.clear();
  };
  Concurrency::Task<void> clearing = onComputeStreamToEnd(std::move(work));
  co_await std::move(clearing);
}

}  // namespace LanguageModel

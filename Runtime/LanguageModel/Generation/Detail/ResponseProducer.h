// Internal to Runtime/LanguageModel/Generation: ResponseProducer generates one answer of a chat
// session on the compute layer's default stream, one queued piece of work per step (a prefill chunk
// or one token), and pushes its events into the answer's stream. It stops at an end token or the
// budget, and between any two steps when the consumer has stopped the stream, or a newer answer or
// a clear of the session has begun. It ends with one GenerationInfo (when the consumer still
// listens) or with the error that generation failed with. Made by CpuChatSession; start() may be
// called from any thread, all else runs on the stream.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Concurrency/AsyncStream.h"
#include "Runtime/LanguageModel/Generation/ChatSession.h"
#include "Runtime/LanguageModel/Generation/Detail/AnswerAssembler.h"
#include "Runtime/LanguageModel/Generation/Detail/ChatSessionState.h"
#include "Runtime/LanguageModel/Generation/Detail/CpuLoadedModel.h"
#include "Runtime/LanguageModel/Generation/Detail/TokenGenerator.h"

namespace LanguageModel {

class ResponseProducer : public std::enable_shared_from_this<ResponseProducer> {
 public:
  ResponseProducer(std::shared_ptr<const CpuLoadedModel> model, std::shared_ptr<ChatSessionState> state,
                   const ChatSessionSettings& settings, std::string userMessage,
                   Concurrency::AsyncStream<Generation>::Continuation events);
  ~ResponseProducer();

  void start();

 private:
  using Clock = std::chrono::steady_clock;

  void begin();
  void prepare();  // the prompt, the generator and the assembler
  void step();
  bool advance();  // one step's work; false once the answer has ended
  void schedule();
  bool stopped() const;
  bool send(std::vector<Generation> events);
  void finish(StopReason reason);
  void fail(std::exception_ptr failure);

  std::shared_ptr<const CpuLoadedModel> model_;
  std::shared_ptr<ChatSessionState> state_;
  ChatSessionSettings settings_;
  std::string userMessage_;
  Concurrency::AsyncStream<Generation>::Continuation events_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);

  std::optional<TokenGenerator> generator_;
  std::optional<AnswerAssembler> assembler_;
  bool prefilling_ = true;
  int promptTokenCount_ = 0;
  Clock::time_point started_, prefilled_;
};

}  // namespace LanguageModel

/*
 * Runs one answer as a chain of queued tasks. start() queues begin(), which builds the prompt, the
 * generator and the assembler. Each step() then does one advance() and queues the next, until the
 * answer ends in finish() or fail(). Each task holds a shared_ptr, so the producer lives until its
 * last task has run. Through ChatSessionState it registers its stop flag, so that a newer answer
 * can stop it, and it appends the finished exchange to the conversation.
 */
#include "Runtime/LanguageModel/Generation/Detail/ResponseProducer.h"

#include "Runtime/Compute/Stream.h"
#include "Runtime/LanguageModel/Generation/Detail/ParameterCheck.h"
#include "Runtime/LanguageModel/Generation/Detail/PromptBuilder.h"

namespace LanguageModel {

ResponseProducer::ResponseProducer(std::shared_ptr<const CpuLoadedModel> model, std::shared_ptr<ChatSessionState> state,
                                   const ChatSessionSettings& settings, std::string userMessage,
                                   Concurrency::AsyncStream<Generation>::Continuation events)
    : model_(std::move(model)),
      state_(std::move(state)),
      settings_(settings),
      userMessage_(std::move(userMessage)),
      events_(std::move(events)) {
  // runningAnswers counts the producers alive for this state; the destructor brings it back down.
  ++state_->runningAnswers;
  // The handler holds its own copy of the shared flag, so the flag stays valid for as long as the
  // stream keeps the handler.
  events_.setStopHandler([stop = stop_] { stop->store(true); });
}

ResponseProducer::~ResponseProducer() { --state_->runningAnswers; }

void ResponseProducer::start() {
  // The task's shared_ptr keeps the producer alive while the task waits; shared_from_this needs
  // the producer to be owned by a shared_ptr already.
  Compute::Stream::defaultStream().submit([self = shared_from_this()] { self->begin(); });
}

void ResponseProducer::schedule() {
  Compute::Stream::defaultStream().submit([self = shared_from_this()] { self->step(); });
}

bool ResponseProducer::stopped() const { return stop_->load() || events_.isStopped(); }

void ResponseProducer::begin() {
  if (stopped()) return finish(StopReason::cancelled);
  // Stops the previous answer at its next step, then registers this answer's flag, so the next
  // answer can stop this one the same way.
  state_->stopCurrentAnswer();
  state_->currentAnswerStop = stop_;
  started_ = Clock::now();
  std::exception_ptr failure;
  try {
    prepare();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) return fail(std::move(failure));
  schedule();
}

void ResponseProducer::prepare() {
  std::vector<ChatMessage> messages{chatMessage("system", settings_.instructions)};
  messages.insert(messages.end(), state_->conversation.begin(), state_->conversation.end());
  messages.push_back(chatMessage("user", userMessage_));
  std::optional<ChatMessage> context;
  if (settings_.additionalContext.isObject()) context = settings_.additionalContext.asObject();
  const std::vector<TokenId> prompt = buildPrompt(*model_->tokenizer(), messages, context);
  promptTokenCount_ = static_cast<int>(prompt.size());
  const GenerateParameters& p = settings_.parameters;
  GenerationLimits limits{p.maxTokens, model_->endTokenIds(), static_cast<std::size_t>(p.prefillStepSize)};
  generator_.emplace(model_->model(), state_->cache, prompt, Sampler(samplerSettings(p)), std::move(limits));
  assembler_.emplace(model_->tokenizer(),
                     OutputParser(model_->markup(), openReasoningAtEnd(*model_->tokenizer(), prompt, model_->markup())));
}

void ResponseProducer::step() {
  if (stopped()) return finish(StopReason::cancelled);
  std::exception_ptr failure;
  try {
    if (advance()) schedule();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) return;
  state_->cache.clear();  // a failed step may have left part of its work in the cache
  fail(std::move(failure));
}

bool ResponseProducer::advance() {
  if (prefilling_) {
    // Each prefill chunk is its own task; the time the last chunk ends splits prompt time from
    // generation time.
    prefilling_ = generator_->prefillStep();
    if (!prefilling_) prefilled_ = Clock::now();
    return true;
  }
  const std::optional<TokenId> token = generator_->next();
  if (!token) {
    finish(*generator_->stopReason());
    return false;
  }
  // A false send means the consumer no longer listens, and the answer ends as cancelled.
  if (!send(assembler_->append(*token))) {
    finish(StopReason::cancelled);
    return false;
  }
  return true;
}

// Called once the handler has ended, so that this thread keeps no share of the error object
// (its reference count is invisible to ThreadSanitizer).
void ResponseProducer::fail(std::exception_ptr failure) {
  // Clears the session's stop flag only while it is still this answer's; a newer answer may
  // already have put its own flag there.
  if (state_->currentAnswerStop == stop_) state_->currentAnswerStop.reset();
  events_.fail(std::move(failure));
}

bool ResponseProducer::send(std::vector<Generation> events) {
  for (Generation& event : events)
    if (!events_.yield(std::move(event))) return false;
  return true;
}

void ResponseProducer::finish(StopReason reason) {
  if (state_->currentAnswerStop == stop_) state_->currentAnswerStop.reset();
  // Cancelled answers are not added to the conversation; assembler_ is empty when begin() stopped
  // before prepare() ran.
  if (reason != StopReason::cancelled && assembler_) {
    send(assembler_->finish());
    state_->conversation.push_back(chatMessage("user", userMessage_));
    state_->conversation.push_back(chatMessage("assistant", assembler_->text()));
  }
  const Clock::time_point now = Clock::now();
  GenerationInfo info;
  info.promptTokenCount = promptTokenCount_;
  info.generationTokenCount = generator_ ? generator_->generatedCount() : 0;
  // While still prefilling, prefilled_ was never set, so both durations are reported as 0.
  info.promptSeconds = prefilling_ ? 0 : std::chrono::duration<double>(prefilled_ - started_).count();
  info.generationSeconds = prefilling_ ? 0 : std::chrono::duration<double>(now - prefilled_).count();
  info.stopReason = reason;
  events_.yield(info);
  events_.finish();
}

}  // namespace LanguageModel

/*
 * Implements the fakes behind FakeRuntime: a model loader, the loaded model, its chat sessions and
 * a compute layer. Each holds the shared FakeRuntime and writes what it is asked to do as a line
 * in that runtime's log. The runtime's Script decides the behaviour: canned answers or failures,
 * or holding a call for the test to settle later. A held call posts a handle to one of the
 * runtime's mailboxes and awaits the outcome the test gives it. The model's destructor logs its
 * release, so the log shows when its last owner let go.
 */
#include "tests/Engine/FakeRuntime.h"

#include <mutex>
#include <utility>

#include "Platform/Concurrency/TaskHandle.h"
#include "TessivoRefineXPC/TokenizerBridge/TransformersLoader.h"

using Concurrency::Task;

class RecordingCompute final : public TessivoRefineComputeFacilities {
 public:
  explicit RecordingCompute(std::shared_ptr<FakeRuntime> runtime) : runtime_(std::move(runtime)) {}
  // The byte count is logged in decimal, giving lines such as "cache limit 0" that the fixtures
  // compare against.
  void setCacheLimit(std::size_t bytes) override { runtime_->log.add("cache limit " + std::to_string(bytes)); }
  void clearCache() override { runtime_->log.add("clear cache"); }
  void synchronizeDefaultStream() override { runtime_->log.add("synchronize"); }

 private:
  std::shared_ptr<FakeRuntime> runtime_;
};

class FakeChatSession final : public LanguageModel::ChatSession {
 public:
  FakeChatSession(std::shared_ptr<FakeRuntime> runtime, std::shared_ptr<LanguageModel::LoadedModel> model)
      : runtime_(std::move(runtime)), model_(std::move(model)) {}

  // Without holdAnswers, the stream is filled before it is returned: every scripted event, then
  // the failure or the end, all queued for the consumer. With holdAnswers, the Continuation goes
  // to the test, which yields and ends the stream itself.
  Concurrency::AsyncStream<LanguageModel::Generation> streamResponse(std::string userMessage) override {
    runtime_->log.add("stream " + userMessage);
    auto [answer, continuation] = AnswerStream::make();
    if (runtime_->script_.holdAnswers) {
      runtime_->answers_.put(continuation);
      return std::move(answer);
    }
    for (const LanguageModel::Generation& event : runtime_->script_.answer) continuation.yield(event);
    if (runtime_->script_.answerFailure) {
      continuation.fail(runtime_->script_.answerFailure);
    } else {
      continuation.finish();
    }
    return std::move(answer);
  }

  Task<std::string> respond(std::string userMessage) override {
    runtime_->log.add("respond " + userMessage);
    // Unheld, the scripted warm-up failure decides the outcome, and an empty one means success.
    // Held, the outcome the test supplies replaces it.
    std::exception_ptr failure = runtime_->script_.warmUpFailure;
    if (runtime_->script_.holdWarmUps) {
      auto call = std::make_shared<WarmUpCall>();
      runtime_->warmUps_.put(call);
      failure = co_await call->outcome.opened();
    }
    if (failure) std::rethrow_exception(failure);
    // A successful warm-up answers with an empty string.
    co_return "";
  }

  Task<void> clear() override {
    runtime_->log.add("session cleared");
    if (runtime_->script_.onSessionCleared) runtime_->script_.onSessionCleared();
    co_return;
  }

 private:
  std::shared_ptr<FakeRuntime> runtime_;
  std::shared_ptr<LanguageModel::LoadedModel> model_;  // a session keeps its model alive
};

class FakeLoadedModel final : public LanguageModel::LoadedModel, public std::enable_shared_from_this<FakeLoadedModel> {
 public:
  FakeLoadedModel(std::shared_ptr<FakeRuntime> runtime, std::filesystem::path folder)
      : runtime_(std::move(runtime)), folder_(std::move(folder)) {}
  ~FakeLoadedModel() override { runtime_->log.add("model released " + folder_.string()); }

  std::vector<int> encode(std::string_view text) const override {
    if (runtime_->script_.onEncode) runtime_->script_.onEncode();
    // The model returns tokenCount dummy tokens when that is scripted, otherwise one per byte of
    // text; for example, "abc" gives three.
    return std::vector<int>(runtime_->script_.tokenCount.value_or(text.size()), 1);
  }

  std::unique_ptr<LanguageModel::ChatSession> makeChatSession(LanguageModel::ChatSessionSettings settings) override {
    // A budget without maxTokens is logged as -1. The settings are also kept, under the lock, for
    // sessions().
    runtime_->log.add("session budget " + std::to_string(settings.parameters.maxTokens.value_or(-1)));
    {
      std::lock_guard lock(runtime_->sessionsMutex_);
      runtime_->sessions_.push_back(std::move(settings));
    }
    // shared_from_this() requires this model to be owned by a shared_ptr already, as load() makes
    // it.
    return std::make_unique<FakeChatSession>(runtime_, shared_from_this());
  }

 private:
  std::shared_ptr<FakeRuntime> runtime_;
  std::filesystem::path folder_;
};

class FakeModelLoader final : public LanguageModel::ModelLoader {
 public:
  explicit FakeModelLoader(std::shared_ptr<FakeRuntime> runtime) : runtime_(std::move(runtime)) {}

  Task<std::shared_ptr<LanguageModel::LoadedModel>> load(
      std::filesystem::path folder, std::shared_ptr<const LanguageModel::TokenizerLoader> tokenizerLoader) override {
    runtime_->log.add("load " + folder.string());
    if (runtime_->script_.holdLoads) {
      auto call = std::make_shared<LoadCall>();
      call->folder = folder;
      // Records whether the tokenizer loader passed in is a TransformersLoader, for the test to
      // check.
      call->givenTransformersLoader =
          dynamic_cast<const TessivoRefine::TransformersLoader*>(tokenizerLoader.get()) != nullptr;
      // The priority is read here, inside the calling task, so the test can see which priority the
      // load ran at.
      call->priority = Concurrency::currentTaskPriority();
      runtime_->loads_.put(call);
      const std::exception_ptr failure = co_await call->outcome.opened();
      if (failure) std::rethrow_exception(failure);
    }
    // This is reached either without holding, or after the held call was settled without a
    // failure.
    co_return std::make_shared<FakeLoadedModel>(runtime_, std::move(folder));
  }

 private:
  std::shared_ptr<FakeRuntime> runtime_;
};

std::shared_ptr<FakeRuntime> FakeRuntime::make(Script script) {
  // Owning the runtime by a shared_ptr from the start is what makes the shared_from_this() calls
  // in loader() and compute() valid.
  return std::shared_ptr<FakeRuntime>(new FakeRuntime(std::move(script)));
}

std::shared_ptr<LanguageModel::ModelLoader> FakeRuntime::loader() {
  return std::make_shared<FakeModelLoader>(shared_from_this());
}

std::shared_ptr<TessivoRefineComputeFacilities> FakeRuntime::compute() {
  return std::make_shared<RecordingCompute>(shared_from_this());
}

std::vector<LanguageModel::ChatSessionSettings> FakeRuntime::sessions() const {
  std::lock_guard lock(sessionsMutex_);
  // Returns a copy taken under the lock, so the test can read it while sessions are still being
  // made on other threads.
  return sessions_;
}

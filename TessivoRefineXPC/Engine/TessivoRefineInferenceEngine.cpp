// Preparation, warm-up and unload. Every function here runs on the engine's executor; the
// comments at each co_await say what may have changed while it waited.
#include "TessivoRefineXPC/Engine/TessivoRefineInferenceEngine.h"

#include <exception>
#include <utility>

#include "Platform/Concurrency/Cancellation.h"
#include "TessivoRefineXPC/Engine/TessivoRefineChatSessionSettings.h"
#include "TessivoRefineXPC/TokenizerBridge/TransformersLoader.h"

using Concurrency::Task;
using Concurrency::TaskHandle;

namespace {

constexpr std::size_t preparedCacheLimitBytes = 64 * 1024 * 1024;
constexpr const char* warmUpMessage = "Speech";

}  // namespace

std::shared_ptr<TessivoRefineInferenceEngine> TessivoRefineInferenceEngine::make(
    std::shared_ptr<LanguageModel::ModelLoader> modelLoader, std::shared_ptr<TessivoRefineComputeFacilities> compute) {
  return std::shared_ptr<TessivoRefineInferenceEngine>(
      new TessivoRefineInferenceEngine(std::move(modelLoader), std::move(compute)));
}

TessivoRefineInferenceEngine::TessivoRefineInferenceEngine(std::shared_ptr<LanguageModel::ModelLoader> modelLoader,
                                                           std::shared_ptr<TessivoRefineComputeFacilities> compute)
    : modelLoader_(std::move(modelLoader)), compute_(std::move(compute)) {}

Task<void> TessivoRefineInferenceEngine::prepare(std::filesystem::path modelDirectory, std::string systemPrompt) {
  const PreparationIdentity identity = PreparationIdentity::of(modelDirectory);
  while (true) {
    // Reuse: the folder is ready; the system prompt plays no part.
    if (isWarmed_ && preparationIdentity_ == identity) co_return;

    // Join: wait for the folder's running preparation and share its outcome. No cancellation
    // handler, so cancelling this call leaves the preparation running; the starting call settles it.
    if (preparationTask_ && preparationIdentity_ == identity) {
      const TaskHandle<void> running = preparationTask_->handle;
      co_await running;
      co_return;
    }

    if (!preparationTask_ && !preparationIdentity_) break;

    // Replace: another folder is being prepared or is prepared. While unload() waits, another call
    // may start a preparation; then the decision is taken again, so that only one ever runs.
    co_await unload();
    if (!preparationTask_ && !preparationIdentity_) break;
  }
  co_await startPreparation(std::move(modelDirectory), std::move(systemPrompt), identity);
}

Task<void> TessivoRefineInferenceEngine::startPreparation(std::filesystem::path modelDirectory, std::string systemPrompt,
                                                          PreparationIdentity identity) {
  compute_->setCacheLimit(preparedCacheLimitBytes);
  preparationIdentity_ = std::move(identity);
  // Not a child of the calling task; without a priority of its own it takes the caller's. (The
  // task runtime has no task-local values to copy.)
  const TaskHandle<void> task = Concurrency::startTask(
      [self = shared_from_this(), modelDirectory = std::move(modelDirectory), systemPrompt = std::move(systemPrompt)] {
        return self->prepareModel(modelDirectory, systemPrompt);
      });
  const std::uint64_t number = ++preparationsStarted_;
  preparationTask_ = PreparationTask{task, number};

  std::exception_ptr failure;
  try {
    co_await waitForPreparationTask(task);
  } catch (...) {
    failure = std::current_exception();
  }

  // An unload() that cancelled this preparation settles it itself (and may already have let a
  // newer one start): then only the outcome is passed on.
  if (preparationTask_ && preparationTask_->number == number) {
    preparationTask_.reset();
    if (failure) {
      preparationIdentity_.reset();
      co_await unload();  // nothing is running now, so this releases without waiting
    }
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> TessivoRefineInferenceEngine::waitForPreparationTask(TaskHandle<void> task) {
  // Cancelling the caller cancels the preparation, but the caller still waits for its real end.
  const Concurrency::CancellationHandlerScope cancelsPreparation([task] { task.cancel(); });
  co_await task;
}

Task<void> TessivoRefineInferenceEngine::prepareModel(std::filesystem::path modelDirectory, std::string systemPrompt) {
  const std::shared_ptr<LanguageModel::LoadedModel> model = co_await loadContainerIfNeeded(std::move(modelDirectory));
  if (isWarmed_) co_return;

  // Warm-up: one token for the user message; the reply is discarded.
  const std::unique_ptr<LanguageModel::ChatSession> session = makeSession(*model, std::move(systemPrompt), 1);
  std::exception_ptr failure;
  try {
    co_await session->respond(warmUpMessage);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await session->clear();
  if (failure) std::rethrow_exception(failure);
  // A cancelled preparation keeps the stored model; the starting call's failure path releases it.
  Concurrency::checkCancellation();
  isWarmed_ = true;
}

Task<std::shared_ptr<LanguageModel::LoadedModel>> TessivoRefineInferenceEngine::loadContainerIfNeeded(
    std::filesystem::path modelDirectory) {
  if (modelContainer_) co_return modelContainer_;
  std::shared_ptr<LanguageModel::LoadedModel> loaded =
      co_await modelLoader_->load(std::move(modelDirectory), std::make_shared<const TessivoRefine::TransformersLoader>());
  // Cancelled while loading: the fresh model is dropped without being stored.
  Concurrency::checkCancellation();
  modelContainer_ = loaded;
  co_return loaded;
}

std::unique_ptr<LanguageModel::ChatSession> TessivoRefineInferenceEngine::makeSession(LanguageModel::LoadedModel& model,
                                                                                      std::string systemPrompt,
                                                                                      int maximumOutputTokens) {
  return model.makeChatSession(tessivoRefineChatSessionSettings(std::move(systemPrompt), maximumOutputTokens));
}

Task<void> TessivoRefineInferenceEngine::unload() {
  if (preparationTask_) {
    const PreparationTask running = *preparationTask_;
    running.handle.cancel();
    try {
      co_await running.handle;
    } catch (...) {
      // The outcome of a cancelled preparation is dropped.
    }
    // A newer preparation has started meanwhile: what it stored is not this call's to release.
    if (preparationsStarted_ != running.number) co_return;
    // Unless the starting call has already settled a failure (and released), release in full:
    // the preparation may have succeeded before it noticed the cancellation.
    if (preparationTask_ || modelContainer_ || isWarmed_) {
      preparationTask_.reset();
      preparationIdentity_.reset();
      releaseModel();
    }
    co_return;
  }

  const bool somethingLoaded = modelContainer_ || isWarmed_;
  preparationIdentity_.reset();
  if (somethingLoaded) {
    releaseModel();
    co_return;
  }
  compute_->setCacheLimit(0);
  isWarmed_ = false;
}

void TessivoRefineInferenceEngine::releaseModel() {
  compute_->synchronizeDefaultStream();
  compute_->setCacheLimit(0);
  // The model goes while nothing is cached, so none of its buffers stays in the cache. (There is
  // no autorelease pool to drain here: dropping the last reference frees the model at once.)
  modelContainer_.reset();
  isWarmed_ = false;
  compute_->synchronizeDefaultStream();
  compute_->clearCache();
  compute_->synchronizeDefaultStream();
}

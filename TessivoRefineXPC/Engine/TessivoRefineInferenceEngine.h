// TessivoRefineInferenceEngine: the one language model of a service connection. It prepares a
// model folder (loads it through the runtime's model loader and warms it with a one-token
// generation), rewrites transcripts with it, and releases it together with the compute layer's
// buffer cache.
//
// An actor: its operations run one at a time on its own executor, and another may run while one
// waits. A preparation runs as an unstructured task at the priority of the call that starts it;
// calls for the folder being prepared join it, a call for another folder cancels it and releases
// everything first. Create engines with make() and hold them by std::shared_ptr while an
// operation runs; a running preparation holds its engine as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "Runtime/LanguageModel/Generation/ChatSession.h"
#include "TessivoRefineXPC/Engine/TessivoRefineComputeFacilities.h"
#include "TessivoRefineXPC/Service/TessivoRefineInferenceEngineInterface.h"

class TessivoRefineInferenceEngine final : public Concurrency::Actor,
                                           public TessivoRefineInferenceEngineInterface,
                                           public std::enable_shared_from_this<TessivoRefineInferenceEngine> {
 public:
  static std::shared_ptr<TessivoRefineInferenceEngine> make(std::shared_ptr<LanguageModel::ModelLoader> modelLoader,
                                                            std::shared_ptr<TessivoRefineComputeFacilities> compute);

  // Returns once the folder's model is loaded and warmed: at once when it already is, else when
  // the preparation this call started or joined has succeeded. Fails with that preparation's
  // error (loader, tokenizer loader, generation, or Concurrency::CancellationError).
  Concurrency::Task<void> prepare(std::filesystem::path modelDirectory, std::string systemPrompt) override;

  // The model's rewrite of `transcript` under `systemPrompt`; a blank transcript comes back as it
  // is without touching the model. Fails with the preparation's error, TessivoRefineInferenceError
  // (modelNotLoaded, emptyOutput), the streamed answer's error, or the cancellation error.
  Concurrency::Task<std::string> enhance(std::string transcript, std::filesystem::path modelDirectory,
                                         std::string systemPrompt) override;

  // Cancels and waits for a running preparation, then releases the model and the buffer cache.
  // Never fails.
  Concurrency::Task<void> unload() override;

  TessivoRefineInferenceEngine(const TessivoRefineInferenceEngine&) = delete;
  TessivoRefineInferenceEngine& operator=(const TessivoRefineInferenceEngine&) = delete;

 private:
  // A model folder by the path of its file URL (no trailing slash); paths compare under
  // canonical equivalence and nothing else (case, links and relative parts count).
  struct PreparationIdentity {
    std::string modelDirectoryPath;
    static PreparationIdentity of(const std::filesystem::path& modelDirectory);
    bool operator==(const PreparationIdentity& other) const;
  };

  // The running preparation, numbered so that a call resuming after a wait can tell whether the
  // engine's fields still belong to the preparation it waited for.
  struct PreparationTask {
    Concurrency::TaskHandle<void> handle;
    std::uint64_t number;
  };

  TessivoRefineInferenceEngine(std::shared_ptr<LanguageModel::ModelLoader> modelLoader,
                               std::shared_ptr<TessivoRefineComputeFacilities> compute);

  Concurrency::Task<void> startPreparation(std::filesystem::path modelDirectory, std::string systemPrompt,
                                           PreparationIdentity identity);
  Concurrency::Task<void> waitForPreparationTask(Concurrency::TaskHandle<void> task);
  Concurrency::Task<void> prepareModel(std::filesystem::path modelDirectory, std::string systemPrompt);
  Concurrency::Task<std::shared_ptr<LanguageModel::LoadedModel>> loadContainerIfNeeded(std::filesystem::path modelDirectory);
  void releaseModel();

  static std::unique_ptr<LanguageModel::ChatSession> makeSession(LanguageModel::LoadedModel& model,
                                                                 std::string systemPrompt, int maximumOutputTokens);
  static int maximumOutputTokens(std::size_t inputTokenCount);

  const std::shared_ptr<LanguageModel::ModelLoader> modelLoader_;
  const std::shared_ptr<TessivoRefineComputeFacilities> compute_;

  // Read and written only on the engine's executor.
  std::shared_ptr<LanguageModel::LoadedModel> modelContainer_;
  std::optional<PreparationTask> preparationTask_;
  std::optional<PreparationIdentity> preparationIdentity_;
  bool isWarmed_ = false;
  // How many preparations have started. Preparations start only on an empty engine, so the model,
  // identity and warm-up flag always belong to the last one started.
  std::uint64_t preparationsStarted_ = 0;
};

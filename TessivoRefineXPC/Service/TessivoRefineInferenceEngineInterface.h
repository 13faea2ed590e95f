// TessivoRefineInferenceEngineInterface: what a connection's service object needs of its
// inference engine. The engine is an actor (Concurrency::Actor): its operations run one at a time
// on its own executor, and another may run while one waits. Callers hold the engine by
// std::shared_ptr for as long as any of its operations runs.
//   prepare  loads and warms the model folder; returns when it is ready or fails with the error
//   enhance  rewrites the transcript (a blank one comes back unchanged) or fails
//   unload   releases the model; never fails
// Failures are exceptions whose what() is the text the host gets (TessivoRefineInferenceError for
// the engine's own, Concurrency::CancellationError after a cancellation).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Concurrency/Task.h"

class TessivoRefineInferenceEngineInterface {
 public:
  virtual ~TessivoRefineInferenceEngineInterface() = default;
  virtual Concurrency::Task<void> prepare(std::filesystem::path modelDirectory, std::string systemPrompt) = 0;
  virtual Concurrency::Task<std::string> enhance(std::string transcript, std::filesystem::path modelDirectory,
                                                 std::string systemPrompt) = 0;
  virtual Concurrency::Task<void> unload() = 0;
};

// Makes a new engine in its initial state (no model); called once per accepted connection.
using TessivoRefineInferenceEngineFactory = std::function<std::shared_ptr<TessivoRefineInferenceEngineInterface>()>;

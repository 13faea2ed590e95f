// Engine calls started as tasks, the way a service request starts them. Each start function
// returns once the call has begun on the engine's executor: whatever the test does afterwards
// (opening a gate, starting another call) reaches the engine only after this call has run up to
// its first wait. Test thread only.
#pragma once

#include <latch>
#include <memory>
#include <string>
#include <utility>

#include "Platform/Concurrency/TaskHandle.h"
#include "TessivoRefineXPC/Engine/TessivoRefineInferenceEngine.h"

using EnginePointer = std::shared_ptr<TessivoRefineInferenceEngine>;

namespace EngineCallsDetail {

// Isolated to the engine (its first parameter is the actor), so `call` starts on its executor.
template <class Call>
auto enterEngine(TessivoRefineInferenceEngine& engine, std::latch& begun, Call call) -> decltype(call(engine)) {
  begun.count_down();
  co_return co_await call(engine);
}

template <class Call>
auto startOnEngine(EnginePointer engine, Concurrency::TaskPriority priority, Call call) {
  auto begun = std::make_shared<std::latch>(1);
  auto task = Concurrency::startTask(priority, [engine, begun, call] { return enterEngine(*engine, *begun, call); });
  begun->wait();
  return task;
}

}  // namespace EngineCallsDetail

inline Concurrency::TaskHandle<void> startPrepare(EnginePointer engine, std::string folder,
                                                  std::string systemPrompt = "Tidy the dictation.",
                                                  Concurrency::TaskPriority priority = Concurrency::TaskPriority::utility) {
  return EngineCallsDetail::startOnEngine(std::move(engine), priority, [folder, systemPrompt](TessivoRefineInferenceEngine& e) {
    return e.prepare(folder, systemPrompt);
  });
}

inline Concurrency::TaskHandle<std::string> startEnhance(EnginePointer engine, std::string transcript, std::string folder,
                                                         std::string systemPrompt = "Tidy the dictation.") {
  return EngineCallsDetail::startOnEngine(
      std::move(engine), Concurrency::TaskPriority::userInitiated,
      [transcript, folder, systemPrompt](TessivoRefineInferenceEngine& e) { return e.enhance(transcript, folder, systemPrompt); });
}

inline Concurrency::TaskHandle<void> startUnload(EnginePointer engine) {
  return EngineCallsDetail::startOnEngine(std::move(engine), Concurrency::TaskPriority::utility,
                                          [](TessivoRefineInferenceEngine& e) { return e.unload(); });
}

// An engine over a fresh fake runtime, and the event lines the tests expect from it.
// Test thread only.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/Engine/EngineCalls.h"
#include "tests/Engine/FakeRuntime.h"

struct EngineFixture {
  explicit EngineFixture(FakeRuntime::Script script = {})
      : runtime(FakeRuntime::make(std::move(script))),
        engine(TessivoRefineInferenceEngine::make(runtime->loader(), runtime->compute())) {}

  std::vector<std::string> events() const { return runtime->log.events(); }

  std::shared_ptr<FakeRuntime> runtime;
  EnginePointer engine;
};

inline const std::string preparedCacheLimit = "cache limit 67108864";
inline const std::string noCacheLimit = "cache limit 0";

inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::vector<std::string> warmUp() { return {"session budget 1", "respond Speech", "session cleared"}; }

// A successful preparation of `folder` on an empty engine.
inline std::vector<std::string> prepared(const std::string& folder) {
  return joined({{preparedCacheLimit, "load " + folder}, warmUp()});
}

// The full release of `folder`'s model, in its order.
inline std::vector<std::string> fullRelease(const std::string& folder) {
  return {"synchronize", noCacheLimit, "model released " + folder, "synchronize", "clear cache", "synchronize"};
}

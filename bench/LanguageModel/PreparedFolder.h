// The model folder of the preparation and memory benchmarks: LM_PREPARE_MODEL, else a
// Qwen3-0.6B-shape 4-bit group-64 folder generated on first use into a temporary folder that is
// removed at exit; and its GGUF for llama.cpp, LM_PREPARE_GGUF (empty when not given).
// bench/LanguageModel/compare-preparation.sh sets both. Call from one thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

inline std::filesystem::path preparedModelFolder() {
  static const std::filesystem::path folder = [] {
    const char* given = std::getenv("LM_PREPARE_MODEL");
    if (given && *given) return std::filesystem::path(given);
    static const TestSupport::TemporaryDirectory generated;
    ModelGenerator::GeneratorOptions options;
    options.shape = ModelGenerator::presetShape("qwen3-0.6b");
    options.quantization = {4, 64};
    ModelGenerator::generateModelFolder(generated.path(), options);
    return std::filesystem::path(generated.path());
  }();
  return folder;
}

inline std::string preparedModelGguf() {
  const char* given = std::getenv("LM_PREPARE_GGUF");
  return given ? given : "";
}

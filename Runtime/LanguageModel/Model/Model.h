// Model: a language model loaded from a folder (config.json, generation_config.json, safetensors
// weights), ready to run. load() validates the folder and throws ModelLoadError naming the file
// and problem; it calls `checkCancellation` between files, between layers and while it copies
// weights into the kernels' layout, and stops with what that throws. forward() and prefill() run
// on the compute layer's default stream; they may be called from any thread (work is serialised
// there), each cache by one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Concurrency/Cancellation.h"
#include "Runtime/LanguageModel/Model/Detail/Transformer.h"
#include "Runtime/LanguageModel/Model/Detail/WeightStore.h"
#include "Runtime/LanguageModel/Model/KVCache.h"
#include "Runtime/LanguageModel/Model/ModelConfig.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

class Model {
 public:
  static std::shared_ptr<const Model> load(const std::filesystem::path& folder,
                                           const Concurrency::CancellationCheck& checkCancellation = [] {});

  const ModelConfig& config() const { return transformer_->config(); }
  KVCache makeCache() const;

  // Runs `tokens` as one batch at positions cache.length()... and returns the requested rows of
  // logits ([rows][vocabSize]). Throws std::invalid_argument for a token id outside the
  // vocabulary and std::length_error past the position limit.
  std::vector<float> forward(std::span<const TokenId> tokens, KVCache& cache, LogitRows rows) const;

  // The same in batches of at most `chunkSize` tokens; LogitRows::All gathers every chunk's rows.
  std::vector<float> prefill(std::span<const TokenId> tokens, KVCache& cache, std::size_t chunkSize,
                             LogitRows rows) const;

  Model(std::unique_ptr<WeightStore> store, std::unique_ptr<Transformer> transformer);

 private:
  void checkTokens(std::span<const TokenId> tokens) const;
  std::vector<float> run(std::span<const TokenId> tokens, KVCache& cache, std::size_t chunkSize,
                         LogitRows rows) const;

  std::unique_ptr<WeightStore> store_;  // keeps the weight files mapped
  std::unique_ptr<Transformer> transformer_;
};

}  // namespace LanguageModel

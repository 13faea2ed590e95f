// Internal to Runtime/LanguageModel/Model: Transformer, the weights of a decoder-only model and its
// forward pass. The weight matrices point into the mapped safetensors files; norms and biases are
// small f32 copies. forward() may be called for different caches one after another (the compute
// layer runs one at a time); the object is immutable after construction.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/Kernels.h"
#include "Runtime/Compute/Rope.h"
#include "Runtime/LanguageModel/Model/KVCache.h"
#include "Runtime/LanguageModel/Model/ModelConfig.h"

namespace LanguageModel {

struct LayerWeights {
  std::vector<float> attentionNorm;
  Compute::WeightMatrix query, key, value, output;
  std::vector<float> queryBias, keyBias, valueBias, outputBias;  // empty when the model has none
  std::vector<float> queryNorm, keyNorm;                         // per-head norms (qwen3)
  std::vector<float> mlpNorm;
  Compute::WeightMatrix gate, up, down;
  std::vector<float> gateBias, upBias, downBias;
};

struct TransformerWeights {
  Compute::WeightMatrix embedding;  // [vocab, hidden]
  std::vector<LayerWeights> layers;
  std::vector<float> finalNorm;
  Compute::WeightMatrix lmHead;  // the embedding itself when tied
  Compute::Buffer preparedStorage;  // the matrices copied into the kernels' layout
};

// Which rows of logits a forward pass produces.
enum class LogitRows { None, Last, All };

class Transformer {
 public:
  Transformer(ModelConfig config, TransformerWeights weights);

  const ModelConfig& config() const { return config_; }

  // Runs `tokens` (ids below vocabSize, checked by the caller) at positions cache.length()...,
  // appends their keys and values to the cache, and writes the requested logits rows
  // ([rows][vocabSize]) to `logits`.
  void forward(std::span<const std::int32_t> tokens, KVCache& cache, LogitRows rows, float* logits) const;

 private:
  ModelConfig config_;
  TransformerWeights weights_;
  Compute::RopeTable rope_;
};

}  // namespace LanguageModel

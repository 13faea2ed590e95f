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
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

// Shapes in the terms of ModelConfig (hidden = hiddenSize, heads = headCount, kvHeads =
// kvHeadCount, intermediate = intermediateSize, vocab = vocabSize); matrices are [rows = outputs,
// cols = inputs], as Compute::WeightMatrix is. Biases, and the norms of each query and key head
// (qwen3), are empty in models that have none.
struct LayerWeights {
  std::vector<float> attentionNorm;  // [hidden]
  Compute::WeightMatrix query;       // [heads * headDim, hidden]
  Compute::WeightMatrix key;         // [kvHeads * headDim, hidden]
  Compute::WeightMatrix value;       // [kvHeads * headDim, hidden]
  Compute::WeightMatrix output;      // [hidden, heads * headDim]
  std::vector<float> queryBias;      // [heads * headDim]
  std::vector<float> keyBias;        // [kvHeads * headDim]
  std::vector<float> valueBias;      // [kvHeads * headDim]
  std::vector<float> outputBias;     // [hidden]
  std::vector<float> queryNorm;      // [headDim]
  std::vector<float> keyNorm;        // [headDim]
  std::vector<float> mlpNorm;        // [hidden]
  Compute::WeightMatrix gate;        // [intermediate, hidden]
  Compute::WeightMatrix up;          // [intermediate, hidden]
  Compute::WeightMatrix down;        // [hidden, intermediate]
  std::vector<float> gateBias;       // [intermediate]
  std::vector<float> upBias;         // [intermediate]
  std::vector<float> downBias;       // [hidden]
};

struct TransformerWeights {
  Compute::WeightMatrix embedding;   // [vocab, hidden]
  std::vector<LayerWeights> layers;  // [layerCount]
  std::vector<float> finalNorm;      // [hidden]
  Compute::WeightMatrix lmHead;      // [vocab, hidden], the embedding itself when tied
  Compute::Buffer preparedStorage;   // the matrices copied into the kernels' layout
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
  void forward(std::span<const TokenId> tokens, KVCache& cache, LogitRows rows, float* logits) const;

 private:
  ModelConfig config_;
  TransformerWeights weights_;
  Compute::RopeTable rope_;
};

}  // namespace LanguageModel

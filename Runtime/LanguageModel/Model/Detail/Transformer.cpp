/*
 * Runs one forward pass of the decoder with the Compute kernels. Each call takes scratch buffers
 * sized to its token count. Every layer runs a pre-norm attention block with RoPE over the KV
 * cache, then a gated feed-forward block; both write their projections into x. After the last
 * layer, the final norm and the LM head produce only the logit rows asked for. The cache is
 * reserved before the layers and advanced after them, so every layer stores at the same positions.
 */
#include "Runtime/LanguageModel/Model/Detail/Transformer.h"

#include <cmath>
#include <utility>

#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/Profile.h"

namespace LanguageModel {
namespace {

// An empty vector means the model has no such bias, and the kernels are given null.
const float* biasOrNull(const std::vector<float>& bias) { return bias.empty() ? nullptr : bias.data(); }

// The scratch rows of one forward pass, taken from the compute allocator (and its cache).
struct Activations {
  // The sizes are in bytes; for example, 512 tokens with hidden 2048 make x 512 × 2048 × 4 = 4
  // MiB.
  Activations(const ModelConfig& c, std::size_t tokens)
      : x(tokens * c.hiddenSize * sizeof(float)),
        normed(tokens * c.hiddenSize * sizeof(float)),
        query(tokens * c.headCount * c.headDim * sizeof(float)),
        key(tokens * c.kvHeadCount * c.headDim * sizeof(float)),
        value(tokens * c.kvHeadCount * c.headDim * sizeof(float)),
        attended(tokens * c.headCount * c.headDim * sizeof(float)),
        gate(tokens * c.intermediateSize * sizeof(float)),
        up(tokens * c.intermediateSize * sizeof(float)) {}
  Compute::Buffer x, normed, query, key, value, attended, gate, up;
};

}  // namespace

Transformer::Transformer(ModelConfig config, TransformerWeights weights)
    : config_(std::move(config)),
      weights_(std::move(weights)),
      rope_(config_.headDim, config_.headDim, config_.ropeTheta, config_.ropeScaling) {}

void Transformer::forward(std::span<const TokenId> tokens, KVCache& cache, LogitRows rows, float* logits) const {
  const ModelConfig& c = config_;
  const std::size_t count = tokens.size();
  // Empty input leaves the cache unchanged and writes no logits.
  if (count == 0) return;
  const Compute::ProfileScope profile("forward (outside kernels)");
  // The first new token's position is the number of tokens already cached.
  const std::size_t start = cache.length();
  const std::size_t hidden = c.hiddenSize;
  const std::size_t queryWidth = c.headCount * c.headDim;
  const std::size_t kvWidth = c.kvHeadCount * c.headDim;
  const Compute::AttentionShape attentionShape{c.headCount, c.kvHeadCount, c.headDim,
                                               1.0f / std::sqrt(static_cast<float>(c.headDim))};
  // Room for all new positions is reserved before any layer stores into the cache.
  cache.reserve(start + count);
  Activations a(c, count);
  float* x = a.x.as<float>();
  float* normed = a.normed.as<float>();
  float* query = a.query.as<float>();
  float* key = a.key.as<float>();
  float* value = a.value.as<float>();
  float* attended = a.attended.as<float>();
  float* gate = a.gate.as<float>();
  float* up = a.up.as<float>();

  // Token embeddings, and the rotation angles of their positions.
  Compute::gatherRows(weights_.embedding, tokens, x);
  // The angles for positions start to start + count − 1 are computed once and reused by every
  // layer.
  const Compute::RopeTable::Angles angles = rope_.angles(start, count);

  for (std::size_t l = 0; l < c.layerCount; ++l) {
    const LayerWeights& w = weights_.layers[l];

    // Attention: normalise, project to queries, keys and values, rotate, attend over the cache.
    Compute::rmsNorm(x, w.attentionNorm.data(), count, hidden, c.rmsNormEps, normed);
    const Compute::Projection qkv[] = {{&w.query, query, biasOrNull(w.queryBias)},
                                       {&w.key, key, biasOrNull(w.keyBias)},
                                       {&w.value, value, biasOrNull(w.valueBias)}};
    Compute::project(normed, count, qkv);
    if (c.qkNorm) {
      // Each head is normalised on its own, in place: count × heads rows of width headDim.
      Compute::rmsNorm(query, w.queryNorm.data(), count * c.headCount, c.headDim, c.rmsNormEps, query);
      Compute::rmsNorm(key, w.keyNorm.data(), count * c.kvHeadCount, c.headDim, c.rmsNormEps, key);
    }
    rope_.apply(query, queryWidth, c.headCount, angles);
    rope_.apply(key, kvWidth, c.kvHeadCount, angles);
    // Keys are stored after rotation, so cached keys never have to be rotated again.
    cache.store(l, count, key, value);
    Compute::attention(query, count, start, cache.keys(l), cache.values(l), cache.capacity(), attentionShape,
                       attended);
    // The output projection targets x itself, the rows this layer's norm read.
    const Compute::Projection output[] = {{&w.output, x, biasOrNull(w.outputBias), true}};
    Compute::project(attended, count, output);

    // Feed-forward: normalise, gate and up projections with the activation, down projection.
    Compute::rmsNorm(x, w.mlpNorm.data(), count, hidden, c.rmsNormEps, normed);
    // The activated result is written back into gate; any activation other than SiLU uses
    // GeluTanh.
    Compute::projectGated(normed, count, {&w.gate, gate, biasOrNull(w.gateBias)}, {&w.up, up, biasOrNull(w.upBias)},
                          c.activation == Activation::SiLU ? Compute::GateActivation::SiLU
                                                           : Compute::GateActivation::GeluTanh,
                          gate);
    const Compute::Projection down[] = {{&w.down, x, biasOrNull(w.downBias), true}};
    Compute::project(gate, count, down);
  }
  // Advancing once, after all layers, keeps every layer storing at the same positions; advancing
  // inside the loop would shift the later layers.
  cache.advance(count);

  // Final norm and output projection, for the rows asked for.
  if (rows == LogitRows::None) return;
  // Last keeps only the final row: with count 5, first is 4 and one row is produced, while All
  // produces 5. `logits` needs room for logitRows × vocabSize floats.
  const std::size_t first = rows == LogitRows::All ? 0 : count - 1;
  const std::size_t logitRows = count - first;
  // normed is reused as scratch here; it already holds count × hidden floats.
  Compute::rmsNorm(x + first * hidden, weights_.finalNorm.data(), logitRows, hidden, c.rmsNormEps, normed);
  // lmHead may be the embedding matrix itself when the weights are tied.
  const Compute::Projection head[] = {{&weights_.lmHead, logits}};
  Compute::project(normed, logitRows, head);
}

}  // namespace LanguageModel

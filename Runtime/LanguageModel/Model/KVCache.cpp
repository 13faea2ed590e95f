/*
 * Grows, fills and frees the per-layer key and value buffers. reserve() must come before store(),
 * every layer stores the same tokens at positions length() onward, and advance() then moves
 * length() past them. Growing copies each head's filled rows to the new, wider stride.
 */
#include "Runtime/LanguageModel/Model/KVCache.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Runtime/Compute/Profile.h"
#include "Runtime/Compute/ThreadPool.h"

namespace LanguageModel {

namespace {
constexpr std::size_t initialCapacity = 256;
}

KVCache::KVCache(std::size_t layers, std::size_t kvHeads, std::size_t headDim, std::size_t maxPositions)
    : kvHeads_(kvHeads), headDim_(headDim), maxPositions_(maxPositions), layers_(layers) {}

std::size_t KVCache::byteSize() const { return layers_.size() * 2 * kvHeads_ * headStride() * sizeof(float); }

void KVCache::reserve(std::size_t positions) {
  if (positions > maxPositions_)
    throw std::length_error("the sequence would reach " + std::to_string(positions) + " positions, past the model's " +
                            std::to_string(maxPositions_));
  if (positions <= capacity_) return;
  // Doubles from 256, or from the current capacity, until `positions` fits, then clamps to the
  // limit. For 600 positions from empty this gives 256, 512, 1024, clamped to 800 if maxPositions
  // is 800.
  std::size_t capacity = std::max(capacity_ ? capacity_ : initialCapacity, std::size_t{1});
  while (capacity < positions) capacity *= 2;
  capacity = std::min(capacity, maxPositions_);
  // Read before capacity_ changes, since headStride() derives from it.
  const std::size_t oldStride = headStride();
  const std::size_t newStride = capacity * headDim_;
  for (Compute::Buffer& layer : layers_) {
    Compute::Buffer grown(2 * kvHeads_ * newStride * sizeof(float));
    // Each of the 2 * kvHeads blocks (keys, then values) moves its first length_ rows to the wider
    // stride; rows past length_ are not copied.
    for (std::size_t block = 0; block < 2 * kvHeads_ && length_ > 0; ++block)
      std::memcpy(grown.as<float>() + block * newStride, layer.as<float>() + block * oldStride,
                  length_ * headDim_ * sizeof(float));
    layer = std::move(grown);
  }
  capacity_ = capacity;
}

void KVCache::store(std::size_t layer, std::size_t tokens, const float* keys, const float* values) {
  FOUNDATION_REQUIRE(layer < layers_.size(), "the layer is one of the cache's");
  FOUNDATION_REQUIRE(length_ + tokens <= capacity_, "positions stored were reserved");
  const Compute::ProfileScope profile("kvStore");
  float* base = layers_[layer].as<float>();
  const std::size_t rowWidth = kvHeads_ * headDim_;
  // One piece of work per head of keys or values: a batch is spread over the compute threads.
  Compute::threadPool().parallelFor(2 * kvHeads_, tokens > 16 ? 1 : 2 * kvHeads_, [&](std::size_t begin, std::size_t end) {
    for (std::size_t item = begin; item < end; ++item) {
      const std::size_t head = item % kvHeads_;
      // Items below kvHeads are key heads and the rest are value heads; a head's source is at head
      // * headDim within each token's row of rowWidth floats.
      const float* source = (item < kvHeads_ ? keys : values) + head * headDim_;
      // Values start kvHeads strides after the keys, so item * headStride() addresses both.
      // Writing at length_ means every layer stores the batch before advance() is called.
      float* destination = base + item * headStride() + length_ * headDim_;
      for (std::size_t t = 0; t < tokens; ++t)
        std::memcpy(destination + t * headDim_, source + t * rowWidth, headDim_ * sizeof(float));
    }
  });
}

void KVCache::clear() {
  // With capacity_ back at 0, the next reserve() starts again from 256 and byteSize() reports 0.
  for (Compute::Buffer& layer : layers_) layer.reset();
  length_ = 0;
  capacity_ = 0;
}

}  // namespace LanguageModel

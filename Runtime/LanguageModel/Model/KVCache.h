// KVCache: the keys and values of every layer for the positions a sequence has run through so
// far, laid out [kvHead][position][headDim] per layer so that attention reads each head's
// history contiguously. Storage comes from the compute allocator and grows on demand up to the
// model's position limit. One sequence's cache; use it from one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "Platform/Foundation/Precondition.h"
#include "Runtime/Compute/Allocator.h"

namespace LanguageModel {

class KVCache {
 public:
  KVCache(std::size_t layers, std::size_t kvHeads, std::size_t headDim, std::size_t maxPositions);

  std::size_t length() const { return length_; }  // positions filled
  std::size_t capacity() const { return capacity_; }
  std::size_t maxPositions() const { return maxPositions_; }
  std::size_t byteSize() const;

  // Makes room for `positions` positions in all (throws std::length_error past the limit).
  void reserve(std::size_t positions);
  // Writes `tokens` rows of keys and values ([token][kvHead][headDim]) at positions length()...,
  // which reserve() has made room for.
  void store(std::size_t layer, std::size_t tokens, const float* keys, const float* values);
  void advance(std::size_t tokens) {  // after every layer has stored them
    FOUNDATION_REQUIRE(length_ + tokens <= capacity_, "positions advanced to were reserved and stored");
    length_ += tokens;
  }
  void clear();                                             // forgets all positions, frees storage

  const float* keys(std::size_t layer) const { return layers_[layer].as<float>(); }
  const float* values(std::size_t layer) const { return layers_[layer].as<float>() + headStride() * kvHeads_; }

 private:
  std::size_t headStride() const { return capacity_ * headDim_; }

  std::size_t kvHeads_;
  std::size_t headDim_;
  std::size_t maxPositions_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Compute::Buffer> layers_;  // per layer: keys then values, each [kvHead][capacity][headDim]
};

}  // namespace LanguageModel

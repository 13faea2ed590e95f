// Rotary position embeddings in the rotate-half layout (element i pairs with i + rotaryDim/2),
// with the frequency scalings that model configs name: none, linear, and llama3's. A RopeTable is
// immutable after construction and may be shared between threads.
#pragma once

#include <cstddef>
#include <vector>

namespace Compute {

struct RopeScaling {
  enum class Type { None, Linear, Llama3 };
  Type type = Type::None;
  double factor = 1.0;
  double lowFreqFactor = 1.0;
  double highFreqFactor = 4.0;
  double originalMaxPositions = 8192.0;
};

class RopeTable {
 public:
  RopeTable() = default;
  RopeTable(std::size_t headDim, std::size_t rotaryDim, double theta, const RopeScaling& scaling);

  const std::vector<double>& inverseFrequencies() const { return inverseFrequencies_; }

  // The cosines and sines of the rotation angles of positions firstPosition, firstPosition + 1,
  // ..., for `tokens` positions: the same for every layer, so a forward pass computes them once.
  struct Angles {
    std::size_t tokens = 0;
    std::vector<float> cosines, sines;  // [token][rotaryDim / 2]
  };
  Angles angles(std::size_t firstPosition, std::size_t tokens) const;

  // Rotates `heads` heads of each of the angles' `tokens` rows ([token][head][headDim], rows
  // `rowStride` floats apart).
  void apply(float* x, std::size_t rowStride, std::size_t heads, const Angles& angles) const;

 private:
  std::size_t headDim_ = 0;
  std::vector<double> inverseFrequencies_;  // rotaryDim / 2 entries
};

}  // namespace Compute

/*
 * Builds one rotation frequency per rotated pair at construction, optionally rescaled. angles
 * turns positions into cosine and sine rows once per batch, and apply rotates every head of every
 * row with the active table's rope kernel. Both angles and apply spread tokens over the thread
 * pool.
 */
#include "Runtime/Compute/Rope.h"

#include <cmath>
#include <numbers>

#include "Platform/Foundation/Precondition.h"
#include "Runtime/Compute/Kernels/KernelTable.h"
#include "Runtime/Compute/Profile.h"
#include "Runtime/Compute/ThreadPool.h"

namespace Compute {
namespace {

// Llama 3.x: long wavelengths are slowed by `factor`, short ones kept, the band between blended.
double llama3Frequency(double frequency, const RopeScaling& s) {
  // With originalMaxPositions 8192, lowFreqFactor 1 and highFreqFactor 4, wavelengths below 2048
  // keep their frequency and those above 8192 are divided by factor.
  const double wavelength = 2.0 * std::numbers::pi / frequency;
  const double lowFreqWavelength = s.originalMaxPositions / s.lowFreqFactor;
  const double highFreqWavelength = s.originalMaxPositions / s.highFreqFactor;
  if (wavelength < highFreqWavelength) return frequency;
  if (wavelength > lowFreqWavelength) return frequency / s.factor;
  // For example, a wavelength of 4096 gives smooth = (2 - 1) / (4 - 1) = 1/3, so the result is 2/3
  // of frequency / factor plus 1/3 of frequency.
  const double smooth =
      (s.originalMaxPositions / wavelength - s.lowFreqFactor) / (s.highFreqFactor - s.lowFreqFactor);
  return (1.0 - smooth) * frequency / s.factor + smooth * frequency;
}

}  // namespace

RopeTable::RopeTable(std::size_t headDim, std::size_t rotaryDim, double theta, const RopeScaling& scaling)
    : headDim_(headDim) {
  FOUNDATION_REQUIRE(rotaryDim % 2 == 0 && rotaryDim <= headDim, "the rotated part of a head is even and fits in it");
  const std::size_t half = rotaryDim / 2;
  inverseFrequencies_.resize(half);
  for (std::size_t i = 0; i < half; ++i) {
    // theta^(-2i / rotaryDim): pair 0 has frequency 1, and later pairs turn ever more slowly.
    double frequency = std::pow(theta, -2.0 * static_cast<double>(i) / static_cast<double>(rotaryDim));
    if (scaling.type == RopeScaling::Type::Linear) frequency /= scaling.factor;
    if (scaling.type == RopeScaling::Type::Llama3) frequency = llama3Frequency(frequency, scaling);
    inverseFrequencies_[i] = frequency;
  }
}

RopeTable::Angles RopeTable::angles(std::size_t firstPosition, std::size_t tokens) const {
  const std::size_t half = inverseFrequencies_.size();
  // Row t of both tables starts at t * half.
  Angles angles{tokens, std::vector<float>(tokens * half), std::vector<float>(tokens * half)};
  const ProfileScope profile("ropeAngles");
  // Each token writes only its own row, so the chunks never overlap.
  threadPool().parallelFor(tokens, 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      const double position = static_cast<double>(firstPosition + t);
      for (std::size_t i = 0; i < half; ++i) {
        // The angle is computed in double and only the cosine and sine are rounded to float, which
        // keeps large positions accurate.
        const double angle = position * inverseFrequencies_[i];
        angles.cosines[t * half + i] = static_cast<float>(std::cos(angle));
        angles.sines[t * half + i] = static_cast<float>(std::sin(angle));
      }
    }
  });
  return angles;
}

void RopeTable::apply(float* x, std::size_t rowStride, std::size_t heads, const Angles& angles) const {
  const std::size_t half = inverseFrequencies_.size();
  // With rotaryDim 0 there is nothing to rotate, and the stride check is skipped too.
  if (half == 0) return;
  // Only the first 2 * half elements of each head are rotated; the rest of headDim is left as is.
  FOUNDATION_REQUIRE(rowStride >= heads * headDim_, "a row holds every head");
  const ProfileScope profile("rope");
  const auto& kernels = Kernels::activeKernels();
  threadPool().parallelFor(angles.tokens, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t)
      for (std::size_t h = 0; h < heads; ++h)
        kernels.rope(x + t * rowStride + h * headDim_, half, angles.cosines.data() + t * half, angles.sines.data() + t * half);
  });
}

}  // namespace Compute

// Internal to Runtime/LanguageModel/Generation: Sampler picks the next token from a row of logits.
// Temperature 0 takes the most likely token (the first of equal maxima); otherwise the logits are
// divided by the temperature, turned into probabilities, cut by top-k, top-p and min-p (in that
// order, each over what the previous kept) and one token is drawn. A fixed seed makes the draws
// reproducible; without one every sampler starts from a fresh random seed. One sampler belongs to
// one generation (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

struct SamplerSettings {
  float temperature = 0.0f;  // 0: argmax
  int topK = 0;              // 0: no cut
  float topP = 1.0f;         // 1: no cut
  float minP = 0.0f;         // 0: no cut
  std::optional<std::uint64_t> seed;
};

class Sampler {
 public:
  explicit Sampler(const SamplerSettings& settings);

  // The probability of every token after the temperature and the cuts (zero for a cut token);
  // with temperature 0, all of it on the argmax.
  std::vector<double> distribution(std::span<const float> logits) const;

  TokenId sample(std::span<const float> logits);

 private:
  SamplerSettings settings_;
  std::mt19937_64 random_;
};

// The index of the first largest logit.
TokenId argmax(std::span<const float> logits);

}  // namespace LanguageModel

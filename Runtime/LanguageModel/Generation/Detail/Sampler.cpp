/*
 * Turns a row of logits into one token id. distribution() builds weights exp((logit − max) /
 * temperature), zeroes tokens by the top-k, top-p and min-p cuts, and normalises. sample() walks
 * the running sum of those probabilities in token-id order against one uniform draw. The engine is
 * the only state that changes, so equal seeds and equal logits give equal tokens.
 */
#include "Runtime/LanguageModel/Generation/Detail/Sampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace LanguageModel {
namespace {

std::uint64_t freshSeed() {
  std::random_device device;
  // Two device draws are combined into one 64-bit seed, the first shifted into the upper half.
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Indices of the tokens still in play, most likely first.
std::vector<TokenId> byProbability(const std::vector<double>& probabilities) {
  std::vector<TokenId> order;
  for (std::size_t i = 0; i < probabilities.size(); ++i)
    if (probabilities[i] > 0) order.push_back(static_cast<TokenId>(i));
  std::stable_sort(order.begin(), order.end(),
                   [&](TokenId a, TokenId b) { return probabilities[a] > probabilities[b]; });
  return order;
}

void keepTopK(std::vector<double>& probabilities, int k) {
  const std::vector<TokenId> order = byProbability(probabilities);
  for (std::size_t rank = static_cast<std::size_t>(k); rank < order.size(); ++rank) probabilities[order[rank]] = 0;
}

// Keeps the smallest set of most likely tokens whose mass reaches p (the token that crosses p stays).
void keepTopP(std::vector<double>& probabilities, double p) {
  const std::vector<TokenId> order = byProbability(probabilities);
  const double total = std::accumulate(probabilities.begin(), probabilities.end(), 0.0);
  double mass = 0;
  std::size_t kept = 0;
  while (kept < order.size() && mass < p * total) mass += probabilities[order[kept++]];
  for (std::size_t rank = kept; rank < order.size(); ++rank) probabilities[order[rank]] = 0;
}

// Drops the tokens less likely than minP times the most likely one.
void keepMinP(std::vector<double>& probabilities, double minP) {
  // The threshold is relative to the largest weight: with largest 1 and minP 0.1, weights below
  // 0.1 become 0.
  const double threshold = minP * *std::max_element(probabilities.begin(), probabilities.end());
  for (double& probability : probabilities)
    if (probability < threshold) probability = 0;
}

}  // namespace

TokenId argmax(std::span<const float> logits) {
  if (logits.empty()) throw std::invalid_argument("no logits to choose a token from");
  return static_cast<TokenId>(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

Sampler::Sampler(const SamplerSettings& settings)
    : settings_(settings), random_(settings.seed.value_or(freshSeed())) {}

std::vector<double> Sampler::distribution(std::span<const float> logits) const {
  std::vector<double> probabilities(logits.size(), 0.0);
  if (settings_.temperature == 0) {
    probabilities[static_cast<std::size_t>(argmax(logits))] = 1.0;
    return probabilities;
  }
  // Subtracting the largest logit keeps each exponent at most 0, and the largest weight exactly 1;
  // a token of weight 1 survives every cut that checkParameters allows, so the total is at least
  // 1.
  const double largest = static_cast<double>(logits[static_cast<std::size_t>(argmax(logits))]);
  for (std::size_t i = 0; i < logits.size(); ++i)
    probabilities[i] = std::exp((static_cast<double>(logits[i]) - largest) / static_cast<double>(settings_.temperature));
  if (settings_.topK > 0 && static_cast<std::size_t>(settings_.topK) < logits.size()) keepTopK(probabilities, settings_.topK);
  if (settings_.topP < 1.0f) keepTopP(probabilities, static_cast<double>(settings_.topP));
  if (settings_.minP > 0.0f) keepMinP(probabilities, static_cast<double>(settings_.minP));
  const double total = std::accumulate(probabilities.begin(), probabilities.end(), 0.0);
  for (double& probability : probabilities) probability /= total;
  return probabilities;
}

TokenId Sampler::sample(std::span<const float> logits) {
  if (settings_.temperature == 0) return argmax(logits);
  const std::vector<double> probabilities = distribution(logits);
  // The draw lies in [0, 1); e.g. probabilities 0.6 and 0.4 with draw 0.7 pass the first (0.7 ≥
  // 0.6) and return the second (0.7 < 1.0).
  const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  double mass = 0;
  TokenId last = 0;
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    if (probabilities[i] == 0) continue;
    mass += probabilities[i];
    last = static_cast<TokenId>(i);
    if (draw < mass) return last;
  }
  return last;  // rounding left the draw just above the summed mass
}

}  // namespace LanguageModel

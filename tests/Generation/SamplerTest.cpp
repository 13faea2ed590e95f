/*
 * Tests Sampler: greedy choice at temperature 0, the top-k, top-p and min-p cuts as seen through
 * distribution(), that sample() never draws a cut token, that a seed reproduces the draws, and
 * that temperature sampling of a real model's logits matches softmax(logits / temperature)
 * statistically. SamplerSettings is given by position as temperature, top-k, top-p, min-p and
 * seed, where top-k 0, top-p 1 and min-p 0 cut nothing.
 */
#include "Runtime/LanguageModel/Generation/Detail/Sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "Runtime/LanguageModel/Model/Model.h"
#include "tests/Generation/GenerationTestSupport.h"

namespace LanguageModel {
namespace {

TEST(Sampler, TemperatureZeroTakesTheFirstLargest) {
  Sampler sampler(SamplerSettings{});
  // Tokens 1 and 3 tie at 2.0; the lower index wins on every draw, and distribution gives it all
  // the mass.
  const std::vector<float> logits{0.5f, 2.0f, -1.0f, 2.0f};
  for (int draw = 0; draw < 3; ++draw) EXPECT_EQ(sampler.sample(logits), 1);
  EXPECT_EQ(sampler.distribution(logits), (std::vector<double>{0, 1, 0, 0}));
}

// Logits whose softmax at temperature 1 is 0.4, 0.3, 0.2, 0.1 (in a shuffled order).
const std::vector<float> fourTokens{std::log(0.2f), std::log(0.4f), std::log(0.1f), std::log(0.3f)};

struct CutCase {
  const char* name;
  SamplerSettings settings;
  std::vector<double> expected;
};

TEST(Sampler, CutsKeepWhatTheyShould) {
  // Worked numbers: top-p 0.65 sums 0.4 and then 0.7, stopping once 0.65 is reached, and
  // renormalizes by 0.7. Top-p 0.75 needs 0.9, so it keeps three tokens. Min-p 0.45 keeps what is
  // at least 0.45 × 0.4 = 0.18, which drops only 0.1. Top-k 3 keeps 0.4, 0.3 and 0.2, rescaled to
  // 0.444, 0.333 and 0.222; top-p 0.6 is reached at 0.778, leaving two tokens over 0.7.
  const std::vector<CutCase> cases = {
      {"no cut", {1.0f, 0, 1.0f, 0.0f, 1}, {0.2, 0.4, 0.1, 0.3}},
      {"top-k 2", {1.0f, 2, 1.0f, 0.0f, 1}, {0, 0.4 / 0.7, 0, 0.3 / 0.7}},
      {"top-k 1", {1.0f, 1, 1.0f, 0.0f, 1}, {0, 1, 0, 0}},
      {"top-k above the vocabulary", {1.0f, 9, 1.0f, 0.0f, 1}, {0.2, 0.4, 0.1, 0.3}},
      {"top-p 0.65 keeps the token that reaches it", {1.0f, 0, 0.65f, 0.0f, 1}, {0, 0.4 / 0.7, 0, 0.3 / 0.7}},
      {"top-p 0.75 keeps the token that crosses", {1.0f, 0, 0.75f, 0.0f, 1}, {0.2 / 0.9, 0.4 / 0.9, 0, 0.3 / 0.9}},
      {"top-p 0.1 keeps the most likely", {1.0f, 0, 0.1f, 0.0f, 1}, {0, 1, 0, 0}},
      {"min-p 0.45 drops what is below 0.45 of the best", {1.0f, 0, 1.0f, 0.45f, 1}, {0.2 / 0.9, 0.4 / 0.9, 0, 0.3 / 0.9}},
      {"min-p 0.8", {1.0f, 0, 1.0f, 0.8f, 1}, {0, 1, 0, 0}},
      {"top-k then top-p over what top-k kept", {1.0f, 3, 0.6f, 0.0f, 1}, {0, 0.4 / 0.7, 0, 0.3 / 0.7}},
  };
  for (const CutCase& c : cases) {
    const std::vector<double> got = Sampler(c.settings).distribution(fourTokens);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.name << " token " << i;
  }
}

TEST(Sampler, CutTokensAreNeverDrawn) {
  // Top-k 2 keeps indices 1 and 3 (0.4 and 0.3); seed 7 makes the 2000 draws the same on every
  // run.
  Sampler sampler({1.0f, 2, 1.0f, 0.0f, 7});
  for (int draw = 0; draw < 2000; ++draw) {
    const int token = sampler.sample(fourTokens);
    EXPECT_TRUE(token == 1 || token == 3) << token;
  }
}

std::vector<int> draws(std::optional<std::uint64_t> seed, std::span<const float> logits) {
  // With flat logits all 50 tokens are equally likely, so two different seeds giving the same 64
  // draws has chance 50^-64.
  Sampler sampler({0.8f, 0, 1.0f, 0.0f, seed});
  std::vector<int> tokens;
  for (int draw = 0; draw < 64; ++draw) tokens.push_back(sampler.sample(logits));
  return tokens;
}

TEST(Sampler, AFixedSeedReproducesTheDrawsAndNoSeedGivesFreshOnes) {
  const std::vector<float> flat(50, 0.0f);
  EXPECT_EQ(draws(42, flat), draws(42, flat));
  EXPECT_NE(draws(42, flat), draws(43, flat));
  EXPECT_NE(draws(std::nullopt, flat), draws(std::nullopt, flat));
}

// The empirical distribution of a small model's next token at temperature 0.3 follows
// softmax(logits / 0.3): every token's frequency within five standard errors of its probability.
TEST(Sampler, TemperatureSamplingFollowsTheScaledSoftmaxOfAModel) {
  // The model is loaded without a tokenizer, since only its logits are needed.
  const auto model = Model::load(Testing::fixtureFolder("qwen3-tiny"));
  KVCache cache = model->makeCache();
  // A prompt (the start of the fixture's len40 sequence) whose next token at 0.3 is spread over
  // six likely tokens.
  const std::vector<int> prompt{308, 290, 399, 434, 180, 79, 26, 140, 266, 495, 464, 31, 154, 226, 475, 686, 350, 632, 360, 564};
  // Only the last row, the next-token logits after the prompt, so logits.size() is the vocabulary
  // size.
  const std::vector<float> logits = model->forward(prompt, cache, LogitRows::Last);

  std::vector<double> expected(logits.size());
  // Subtracting the largest logit keeps every exp at 1 or below, so dividing by 0.3 cannot
  // overflow.
  const double largest = static_cast<double>(*std::max_element(logits.begin(), logits.end()));
  for (std::size_t i = 0; i < logits.size(); ++i) expected[i] = std::exp((static_cast<double>(logits[i]) - largest) / 0.3);
  const double total = std::accumulate(expected.begin(), expected.end(), 0.0);
  for (double& p : expected) p /= total;
  ASSERT_LT(*std::max_element(expected.begin(), expected.end()), 0.5) << "the prompt should leave room for chance";

  constexpr int drawCount = 20000;
  // The fixed seed keeps the 20000 draws, and so the test's result, the same from run to run.
  Sampler sampler({0.3f, 0, 1.0f, 0.0f, 2024});
  std::vector<int> counts(logits.size(), 0);
  for (int draw = 0; draw < drawCount; ++draw) ++counts[static_cast<std::size_t>(sampler.sample(logits))];
  for (std::size_t i = 0; i < logits.size(); ++i) {
    const double frequency = counts[i] / static_cast<double>(drawCount);
    // The binomial standard error, sqrt(p(1-p)/n): for p = 0.3 it is about 0.0032, giving a
    // tolerance near 0.017. The extra 1e-3 keeps the tolerance above zero for tokens whose p is
    // nearly 0.
    const double standardError = std::sqrt(expected[i] * (1 - expected[i]) / drawCount);
    EXPECT_NEAR(frequency, expected[i], 5 * standardError + 1e-3) << "token " << i;
  }
}

}  // namespace
}  // namespace LanguageModel

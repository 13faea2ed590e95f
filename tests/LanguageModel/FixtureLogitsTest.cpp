// The forward pass against llama.cpp's logits for the fixture folders: every prompt position and
// every greedy step within the fixture's tolerance, the same greedy tokens, at one thread and at
// all threads, with the prompt in one chunk and in several.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Compute/ThreadPool.h"
#include "tests/Support/SharedFixtures.h"
#include "tools/logits-tool/SequenceLogits.h"

namespace {

using Foundation::JsonValue;

// The parse error is prefixed with the file path, so a broken fixture names itself.
JsonValue readJson(const std::filesystem::path& path) {
  std::string error;
  std::optional<JsonValue> json = JsonValue::parse(TestSupport::readFixtureFile(path), &error);
  if (!json) throw std::runtime_error(path.string() + ": " + error);
  return std::move(*json);
}

// Bytes are taken as native-endian floats; a trailing partial float is dropped (10 bytes give 2
// values). memcpy avoids reading misaligned floats from the string.
std::vector<float> readFloats(const std::filesystem::path& path) {
  const std::string bytes = TestSupport::readFixtureFile(path);
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// b is indexed by a's size, so callers assert equal sizes first; differences are taken in double
// so float rounding does not hide them.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  double largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
  return largest;
}

struct FixtureRun {
  std::string folder;
  std::size_t threads;  // 0: all
  std::size_t chunk;    // 0: one chunk
};

class FixtureLogitsTest : public ::testing::TestWithParam<FixtureRun> {};

TEST_P(FixtureLogitsTest, LogitsAndGreedyTokensMatchTheReference) {
  const FixtureRun run = GetParam();
  const std::filesystem::path folder = TestSupport::sharedFixture(std::filesystem::path("models") / run.folder);
  const JsonValue reference = readJson(folder / "reference" / "reference.json");
  // The tolerance comes from the fixture itself, per folder.
  const double tolerance = reference.find("tolerance")->find("logits_max_abs_diff")->asDouble();
  // Set before loading; 0 restores all threads for the tests that follow.
  Compute::setThreadCount(run.threads);
  const auto model = LanguageModel::Model::load(folder);
  for (const JsonValue& sequence : reference.find("sequences")->asArray()) {
    const std::string name(*sequence.findString("name"));
    std::vector<std::int32_t> tokens, greedy;
    for (const JsonValue& token : sequence.find("tokens")->asArray()) tokens.push_back(static_cast<std::int32_t>(token.asInteger()));
    for (const JsonValue& token : sequence.find("greedy")->asArray()) greedy.push_back(static_cast<std::int32_t>(token.asInteger()));
    // Runs the prompt in run.chunk-sized pieces, then as many greedy steps as the reference has
    // tokens.
    const auto result = LogitsDump::evaluateSequence(*model, tokens, greedy.size(), run.chunk);
    const auto expectedPrompt = readFloats(folder / "reference" / std::string(*sequence.findString("logits_file")));
    const auto expectedGreedy = readFloats(folder / "reference" / std::string(*sequence.findString("greedy_logits_file")));
    ASSERT_EQ(result.prompt.size(), expectedPrompt.size()) << name;
    EXPECT_LE(largestDifference(result.prompt, expectedPrompt), tolerance) << name;
    // Greedy tokens must match exactly, not within tolerance.
    EXPECT_EQ(result.greedy, greedy) << name;
    ASSERT_EQ(result.greedyLogits.size(), expectedGreedy.size()) << name;
    EXPECT_LE(largestDifference(result.greedyLogits, expectedGreedy), tolerance) << name;
  }
  Compute::setThreadCount(0);
}

// Four folders times two thread settings times two chunkings gives 16 runs.
std::vector<FixtureRun> runs() {
  std::vector<FixtureRun> all;
  for (const char* folder : {"qwen3-tiny", "qwen2-tiny", "llama-tiny", "mistral-tiny"})
    for (std::size_t threads : {1u, 0u})
      for (std::size_t chunk : {0u, 7u}) all.push_back({folder, threads, chunk});
  return all;
}

// For example {"qwen3-tiny", 1, 7} becomes qwen3_tiny_1thread_chunked; hyphens are replaced
// because gtest parameter names allow only letters, digits and underscores.
std::string runName(const ::testing::TestParamInfo<FixtureRun>& info) {
  std::string name = info.param.folder + (info.param.threads == 1 ? "_1thread" : "_allthreads") +
                     (info.param.chunk ? "_chunked" : "_onechunk");
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureLogitsTest, ::testing::ValuesIn(runs()), runName);

}  // namespace

// With temperature 0 the generator's tokens equal llama.cpp's greedy continuations of the
// fixture folders (loaded through the model loader and the tokenizer library).
#include <gtest/gtest.h>

#include "Platform/Foundation/Files.h"
#include "Runtime/LanguageModel/Generation/Detail/TokenGenerator.h"
#include "tests/Generation/GenerationTestSupport.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

std::vector<int> ids(const JsonValue& list) {
  std::vector<int> out;
  for (const JsonValue& id : list.asArray()) out.push_back(static_cast<int>(id.asInteger()));
  return out;
}

class ReferenceGreedy : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceGreedy, ContinuationsEqualTheReference) {
  const std::shared_ptr<CpuLoadedModel> loaded = Testing::loadFixture(GetParam());
  ASSERT_TRUE(loaded);
  const auto text = Foundation::Files::readFile((Testing::fixtureFolder(GetParam()) / "reference" / "reference.json").string());
  ASSERT_TRUE(text);
  const JsonValue reference = *JsonValue::parse(*text);
  for (const JsonValue& sequence : reference.find("sequences")->asArray()) {
    const std::vector<int> prompt = ids(*sequence.find("tokens"));
    const std::vector<int> expected = ids(*sequence.find("greedy"));
    ConversationCache cache(loaded->model());
    // The reference runs its 20 steps regardless of end tokens; a small prefill step runs
    // the prompt in several parts.
    TokenGenerator generator(loaded->model(), cache, prompt, Sampler(SamplerSettings{}),
                             GenerationLimits{static_cast<int>(expected.size()), {}, 16});
    std::vector<int> generated;
    while (std::optional<int> token = generator.next()) generated.push_back(*token);
    EXPECT_EQ(generated, expected) << *sequence.findString("name");
    EXPECT_EQ(generator.stopReason(), StopReason::budget);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceGreedy, ::testing::Values("qwen3-tiny", "qwen2-tiny", "llama-tiny", "mistral-tiny"));

}  // namespace
}  // namespace LanguageModel

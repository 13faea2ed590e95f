// Added tokens: found before the rest of the pipeline, with the lstrip, rstrip and single_word
// rules; the special-token flag of encode and decode.
#include "Runtime/Tokenizers/Tokenizer.h"
#include "tests/Tokenizers/FixtureFiles.h"

#include <gtest/gtest.h>

namespace Tokenizers {
namespace {

using Ids = std::vector<std::int32_t>;

// The small tokenizer with flags set on its non-special added token "<x>" (id 8).
std::unique_ptr<Tokenizer> withFlagsOnX(std::string_view flags) {
  std::string json = Fixtures::smallTokenizerJson();
  const std::string plain = R"("content":"<x>","single_word":false,"lstrip":false,"rstrip":false)";
  json.replace(json.find(plain), plain.size(), std::string(R"("content":"<x>",)") + std::string(flags));
  return Tokenizer::fromJson(json);
}

TEST(AddedTokenTest, SpecialTokenFlagAddsTheTemplateTokens) {
  const auto tokenizer = Tokenizer::fromJson(Fixtures::smallTokenizerJson());
  // "ab", " ab": the space joins the next word, "a b" merges before "Ġ a".
  EXPECT_EQ(tokenizer->encode("ab ab", false), (Ids{4, 3, 4}));
  EXPECT_EQ(tokenizer->encode("ab ab", true), (Ids{7, 4, 3, 4}));
  EXPECT_EQ(tokenizer->encode("", true), (Ids{7}));
}

TEST(AddedTokenTest, AddedTokensAreMatchedInTheTextAndSkippedOnlyWhenSpecial) {
  const auto tokenizer = Tokenizer::fromJson(Fixtures::smallTokenizerJson());
  const Ids ids = tokenizer->encode("<x>a<s>c", false);
  EXPECT_EQ(ids, (Ids{8, 0, 7, 2}));
  EXPECT_EQ(tokenizer->decode(ids, false), "<x>a<s>c");
  EXPECT_EQ(tokenizer->decode(ids, true), "<x>ac");
  EXPECT_TRUE(tokenizer->isSpecialToken(7));
  EXPECT_FALSE(tokenizer->isSpecialToken(8));
}

struct FlagCase {
  const char* flags;
  const char* text;
  Ids ids;
};

class AddedTokenFlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(AddedTokenFlagTest, EncodesAsTheFlagsSay) {
  EXPECT_EQ(withFlagsOnX(GetParam().flags)->encode(GetParam().text, false), GetParam().ids) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, AddedTokenFlagTest,
    testing::Values(
        FlagCase{R"("single_word":false,"lstrip":false,"rstrip":false)", "a <x> b", {0, 3, 8, 3, 1}},
        FlagCase{R"("single_word":false,"lstrip":true,"rstrip":false)", "a  <x> b", {0, 8, 3, 1}},
        FlagCase{R"("single_word":false,"lstrip":false,"rstrip":true)", "a <x>  b", {0, 3, 8, 1}},
        FlagCase{R"("single_word":false,"lstrip":true,"rstrip":true)", "a <x> b", {0, 8, 1}},
        FlagCase{R"("single_word":true,"lstrip":false,"rstrip":false)", "a <x> b", {0, 3, 8, 3, 1}},
        // Inside a word, a single-word token is ordinary text (which the small vocabulary lacks).
        FlagCase{R"("single_word":true,"lstrip":false,"rstrip":false)", "a<x>b", {0, 1}}));

}  // namespace
}  // namespace Tokenizers

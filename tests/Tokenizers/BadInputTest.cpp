// Malformed and hostile tokenizer files fail with a clear error of the right kind; bad input to
// encode and decode never fails.
#include "Runtime/Tokenizers/PretrainedTokenizer.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/Tokenizers/FixtureFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace Tokenizers {
namespace {

// The kind of error each bad file must raise: MalformedTokenizerError or
// UnsupportedTokenizerError.
enum class Expected { Malformed, Unsupported };

// `name` also becomes the test's suffix through the name generator at INSTANTIATE_TEST_SUITE_P, so
// it must be unique and valid as a gtest name.
struct BadFile {
  const char* name;
  std::string from;  // replaced in the small tokenizer.json
  std::string to;
  Expected expected;
};

// Only the first occurrence of `from` is replaced. When the fixture no longer contains `from`, the
// logic_error fails the case, so the test never passes while checking an unchanged, valid file.
std::string withChange(const BadFile& change) {
  std::string json = Fixtures::smallTokenizerJson();
  const std::size_t at = json.find(change.from);
  if (at == std::string::npos) throw std::logic_error(std::string("fixture lacks: ") + change.from);
  return json.replace(at, change.from.size(), change.to);
}

class BadTokenizerJsonTest : public testing::TestWithParam<BadFile> {};

// An exception of any other type is not caught here, and gtest reports it as a failure along with
// the expected kind.
TEST_P(BadTokenizerJsonTest, FailsWithTheRightError) {
  const std::string json = withChange(GetParam());
  try {
    Tokenizer::fromJson(json);
    FAIL() << "loaded";
  } catch (const UnsupportedTokenizerError& error) {
    EXPECT_EQ(GetParam().expected, Expected::Unsupported) << error.what();
  } catch (const MalformedTokenizerError& error) {
    EXPECT_EQ(GetParam().expected, Expected::Malformed) << error.what();
  }
}

// Each row alters one spot in the small tokenizer.json. For example, MergeMakingUnknownToken turns
// the merge "a b" into "b a", whose product "ba" is not in the vocabulary, and
// AddedTokenWithoutContent deletes the content key of <x>.
const BadFile kBadFiles[] = {
    {"Truncated", R"("merges":["a b","\u0120 a"]}})", R"("merges":["a b",)", Expected::Malformed},
    {"NotAnObject", R"({"version")", R"([{"version")", Expected::Malformed},
    {"SecondDocument", R"("merges":["a b","\u0120 a"]}})", R"("merges":["a b","\u0120 a"]}} {})", Expected::Malformed},
    {"ModelNotAnObject", R"("model":{)", R"("model":7,"x":{)", Expected::Malformed},
    {"UnsupportedModel", R"("type":"BPE")", R"("type":"WordPiece")", Expected::Unsupported},
    {"IdNotAnInteger", R"("a":0,)", R"("a":"zero",)", Expected::Malformed},
    {"IdNegative", R"("a":0,)", R"("a":-1,)", Expected::Malformed},
    {"IdHuge", R"("a":0,)", R"("a":99999999999,)", Expected::Malformed},
    {"MergeOfUnknownToken", R"("a b")", R"("a z")", Expected::Malformed},
    {"MergeMakingUnknownToken", R"("a b")", R"("b a")", Expected::Malformed},
    {"MergeWithoutSpace", R"("a b")", R"("ab")", Expected::Malformed},
    {"MergeOfWrongType", R"("a b")", R"(["a"])", Expected::Malformed},
    {"MergesNotAList", R"("merges":[)", R"("merges":{"x":[)", Expected::Malformed},
    {"AddedTokenIdOutOfRange", R"("id":8,)", R"("id":-8,)", Expected::Malformed},
    {"AddedTokenWithoutContent", R"("content":"<x>",)", "", Expected::Malformed},
    {"UnsupportedNormalizer", R"("normalizer":null)", R"("normalizer":{"type":"BertNormalizer"})", Expected::Unsupported},
    {"NormalizerOfWrongType", R"("normalizer":null)", R"("normalizer":{"type":3})", Expected::Malformed},
    {"RegexThatDoesNotCompile", R"("normalizer":null)",
     R"("normalizer":{"type":"Replace","pattern":{"Regex":"(unclosed"},"content":""})", Expected::Malformed},
    {"UnsupportedPreTokenizer", R"("pre_tokenizer":{"type":"ByteLevel")", R"("pre_tokenizer":{"type":"BertPreTokenizer")",
     Expected::Unsupported},
    {"UnknownSplitBehavior", R"("pre_tokenizer":{"type":"ByteLevel","add_prefix_space":false,)",
     R"("pre_tokenizer":{"type":"Split","pattern":{"String":" "},"behavior":"Sideways",)", Expected::Malformed},
    {"TemplateWithUndefinedToken", R"({"SpecialToken":{"id":"<s>")", R"({"SpecialToken":{"id":"<t>")", Expected::Malformed},
    {"UnsupportedDecoder", R"("decoder":{"type":"ByteLevel")", R"("decoder":{"type":"WordPiece")", Expected::Unsupported},
    {"Dropout", R"("dropout":null)", R"("dropout":0.1)", Expected::Unsupported},
};

INSTANTIATE_TEST_SUITE_P(Files, BadTokenizerJsonTest, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& parameter) { return std::string(parameter.param.name); });

TEST(BadFolderTest, MissingTokenizerJsonIsAFileError) {
  TestSupport::TemporaryDirectory folder;
  folder.write("tokenizer_config.json", "{}");
  // The third argument asks for a strict load, as in UnknownTokenizerClassFailsOnlyInStrictMode.
  // The folder has a config but no tokenizer.json.
  EXPECT_THROW(PretrainedTokenizer::fromFolder(folder.path(), LoadSettings::shared(), true), TokenizerFileError);
}

TEST(BadFolderTest, FileOverTheSizeLimitIsRefused) {
  TestSupport::TemporaryDirectory folder;
  folder.write("tokenizer.json", Fixtures::smallTokenizerJson());
  LoadSettings settings = LoadSettings::shared();
  // The limit is lowered to 100 bytes, below the size of the small fixture, so a valid file is
  // refused only because of its size.
  settings.largestFileSize = 100;
  EXPECT_THROW(PretrainedTokenizer::fromFolder(folder.path(), settings, true), TokenizerFileError);
}

TEST(BadFolderTest, MalformedConfigIsMalformed) {
  // Four cases: truncated JSON, an array instead of an object, a token given as a number, and a
  // template given as a number. Each folder is fresh, so the cases cannot affect one another.
  for (const char* config : {R"({"bos_token": )", R"([1, 2])", R"({"bos_token": 3})", R"({"chat_template": 5})"}) {
    TestSupport::TemporaryDirectory folder;
    folder.write("tokenizer.json", Fixtures::smallTokenizerJson());
    folder.write("tokenizer_config.json", config);
    EXPECT_THROW(PretrainedTokenizer::fromFolder(folder.path(), LoadSettings::shared(), true), MalformedTokenizerError) << config;
  }
}

TEST(BadFolderTest, UnknownTokenizerClassFailsOnlyInStrictMode) {
  TestSupport::TemporaryDirectory folder;
  folder.write("tokenizer.json", Fixtures::smallTokenizerJson());
  folder.write("tokenizer_config.json", R"({"tokenizer_class": "BertTokenizerFast"})");
  EXPECT_THROW(PretrainedTokenizer::fromFolder(folder.path(), LoadSettings::shared(), true), UnsupportedTokenizerError);
  EXPECT_NE(PretrainedTokenizer::fromFolder(folder.path(), LoadSettings::shared(), false), nullptr);
}

TEST(BadFolderTest, ConfigWithIntegersBeyondSixtyFourBitsLoads) {
  TestSupport::TemporaryDirectory folder;
  folder.write("tokenizer.json", Fixtures::smallTokenizerJson());
  // The value exceeds 64 bits. The load must still succeed and read the other keys, here
  // eos_token.
  folder.write("tokenizer_config.json", R"({"model_max_length": 1000000000000000019884624838656, "eos_token": "<s>"})");
  EXPECT_EQ(PretrainedTokenizer::fromFolder(folder.path(), LoadSettings::shared(), true)->eosToken(), "<s>");
}

TEST(BadInputTest, InvalidUtf8IsEncodedAsReplacementCharacters) {
  const auto tokenizer = Tokenizer::fromJson(Fixtures::smallTokenizerJson());
  // Each ill-formed sequence reads as U+FFFD, whose bytes the small vocabulary lacks: only the
  // letters around it remain.
  EXPECT_EQ(tokenizer->encode("ab\xC3", false), (std::vector<std::int32_t>{4}));
  EXPECT_EQ(tokenizer->encode("\xFF" "ab", false), (std::vector<std::int32_t>{4}));
}

TEST(BadInputTest, DecodingSkipsIdsThatNameNoToken) {
  const auto tokenizer = Tokenizer::fromJson(Fixtures::smallTokenizerJson());
  // -1 and 1 << 30 name no token and are dropped instead of throwing.
  EXPECT_EQ(tokenizer->decode(std::vector<std::int32_t>{-1, 4, 6, 1 << 30, 2}, false), "abc");
  EXPECT_EQ(tokenizer->idToToken(-5), std::nullopt);
}

}  // namespace
}  // namespace Tokenizers

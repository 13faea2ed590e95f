// Every fixture tokenizer against the reference library's results for the whole corpus:
// encodings with and without special tokens, the three decodings, the decode probes, the token
// and id lookups and the special tokens.
#include "Runtime/Tokenizers/PretrainedTokenizer.h"
#include "tests/Tokenizers/FixtureFiles.h"

#include <gtest/gtest.h>

#include <optional>

namespace Tokenizers {
namespace {

using Foundation::JsonValue;

// Turns a JSON array of integers into token ids and narrows each to 32 bits. For example,
// [1,15043] gives {1,15043}, and an empty array gives an empty vector.
std::vector<std::int32_t> idsOf(const JsonValue& array) {
  std::vector<std::int32_t> ids;
  for (const auto& id : array.asArray()) ids.push_back(static_cast<std::int32_t>(id.asInteger()));
  return ids;
}

// A missing key (null pointer) and a JSON null both give nullopt, so an expected file may either
// leave a token out or write null for it.
std::optional<std::string> optionalText(const JsonValue* value) {
  if (value == nullptr || value->isNull()) return std::nullopt;
  return value->asString();
}

// Formats ids for failure messages with no spaces. For example, {1,2,3} gives "[1,2,3]" and an
// empty vector gives "[]".
std::string describe(const std::vector<std::int32_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(ids[i]);
  }
  text += ']';
  return text;
}

// Each parameter names a tokenizer folder under the fixtures directory and its reference results
// in expected/<name>.json.
class ReferenceCorpusTest : public testing::TestWithParam<std::string> {
 protected:
  // One test per tokenizer, so that each test program loads it once.
  void SetUp() override {
    // The corpus holds the texts. Expected files refer to them only by case id, which textOfCase
    // resolves.
    corpus_ = Fixtures::readJson(Fixtures::tokenizersDirectory() / "corpus.json");
    // If loading or parsing throws here, gtest records a failure and does not run the test body.
    tokenizer_ = PretrainedTokenizer::fromFolder(Fixtures::tokenizersDirectory() / GetParam(), LoadSettings::shared(), true);
    expected_ = Fixtures::readJson(Fixtures::tokenizersDirectory() / "expected" / (GetParam() + ".json"));
  }

  // Searches the corpus cases in order, and throws if no case has the id, so a stale expected file
  // cannot test an empty text. Every corpus case needs a string id, since the findString result is
  // dereferenced.
  std::string textOfCase(const std::string& id) const {
    for (const auto& item : corpus_.find("cases")->asArray())
      if (*item.findString("id") == id) return item.find("text")->asString();
    throw std::runtime_error("no corpus case " + id);
  }

  std::vector<std::string> tokensOf(const std::vector<std::int32_t>& ids) const {
    std::vector<std::string> tokens;
    for (const std::int32_t id : ids) tokens.push_back(tokenizer_->idToToken(id).value_or("<none>"));
    return tokens;
  }

  void expectEncodingsAndDecodings() const;
  void expectDecodeProbes() const;
  void expectLookups() const;
  void expectSpecialTokens() const;

  JsonValue corpus_;
  std::shared_ptr<PretrainedTokenizer> tokenizer_;
  JsonValue expected_;
};

// All four checks run in one test, so the tokenizer loaded in SetUp serves each of them. EXPECT
// failures inside one check do not stop the checks after it.
TEST_P(ReferenceCorpusTest, MatchesTheReferenceLibrary) {
  expectEncodingsAndDecodings();
  expectDecodeProbes();
  expectLookups();
  expectSpecialTokens();
}

void ReferenceCorpusTest::expectEncodingsAndDecodings() const {
  for (const auto& expectedCase : expected_.find("cases")->asArray()) {
    const std::string id = expectedCase.find("id")->asString();
    const std::string text = textOfCase(id);
    SCOPED_TRACE(id);
    // The same case is checked twice, with the add_special_tokens flag on and off, each against
    // its own expected ids and tokens.
    for (const bool addSpecial : {true, false}) {
      const JsonValue& encoding = *expectedCase.find(addSpecial ? "with_special" : "without_special");
      const auto ids = tokenizer_->encode(text, addSpecial);
      const auto expectedIds = idsOf(*encoding.find("ids"));
      EXPECT_EQ(ids, expectedIds) << "add_special_tokens=" << addSpecial << " got " << describe(ids);
      std::vector<std::string> expectedTokens;
      for (const auto& token : encoding.find("tokens")->asArray()) expectedTokens.push_back(token.asString());
      // Tokens come from the expected ids, not from the ids just encoded. This tests idToToken on
      // its own, so an encoding mismatch is not reported twice.
      EXPECT_EQ(tokensOf(expectedIds), expectedTokens);
    }
    // Decoding starts from the reference ids, so decode is checked even when encode is wrong. The
    // second argument of decode pairs with the "_skip" key.
    const auto withSpecial = idsOf(*expectedCase.find("with_special")->find("ids"));
    const auto withoutSpecial = idsOf(*expectedCase.find("without_special")->find("ids"));
    EXPECT_EQ(tokenizer_->decode(withSpecial, false), expectedCase.find("decode_with_special_ids")->asString());
    EXPECT_EQ(tokenizer_->decode(withSpecial, true), expectedCase.find("decode_with_special_ids_skip")->asString());
    EXPECT_EQ(tokenizer_->decode(withoutSpecial, false), expectedCase.find("decode_without_special_ids")->asString());
  }
}

// Probes are id lists taken from the expected file, each decoded with its own skip flag. Its label
// names it in any failure.
void ReferenceCorpusTest::expectDecodeProbes() const {
  for (const auto& probe : expected_.find("decode_probes")->asArray()) {
    SCOPED_TRACE(probe.find("label")->asString());
    EXPECT_EQ(tokenizer_->decode(idsOf(*probe.find("ids")), probe.find("skip_special_tokens")->asBoolean()),
              probe.find("text")->asString());
  }
}

void ReferenceCorpusTest::expectLookups() const {
  for (const auto& entry : expected_.find("token_to_id")->asArray()) {
    const JsonValue* id = entry.find("id");
    // A null id means the tokenizer must not know the token, so tokenToId must return nullopt.
    const std::optional<std::int32_t> expected =
        id->isNull() ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(id->asInteger()));
    EXPECT_EQ(tokenizer_->tokenToId(entry.find("token")->asString()), expected) << entry.find("token")->asString();
  }
  for (const auto& entry : expected_.find("id_to_token")->asArray()) {
    const auto id = static_cast<std::int32_t>(entry.find("id")->asInteger());
    EXPECT_EQ(tokenizer_->idToToken(id), optionalText(entry.find("token"))) << id;
  }
  // vocabularySize is compared both counting and not counting the added tokens.
  EXPECT_EQ(tokenizer_->tokenizer().vocabularySize(true), static_cast<std::size_t>(expected_.find("vocab_size_with_added")->asInteger()));
  EXPECT_EQ(tokenizer_->tokenizer().vocabularySize(false),
            static_cast<std::size_t>(expected_.find("vocab_size_without_added")->asInteger()));
}

void ReferenceCorpusTest::expectSpecialTokens() const {
  const JsonValue& special = *expected_.find("special");
  EXPECT_EQ(tokenizer_->bosToken(), optionalText(special.find("bos_token")));
  EXPECT_EQ(tokenizer_->eosToken(), optionalText(special.find("eos_token")));
  EXPECT_EQ(tokenizer_->unknownToken(), optionalText(special.find("unk_token")));
  for (const char* name : {"bos", "eos", "unk", "pad", "model_unk"}) {
    const auto token = optionalText(special.find(std::string(name) + "_token"));
    const JsonValue* id = special.find(std::string(name) + "_id");
    // Names with no token are skipped before the id is read. Any name that has a token must also
    // have its "_id" key, because the id pointer is dereferenced.
    if (!token) continue;
    EXPECT_EQ(tokenizer_->tokenToId(*token),
              id->isNull() ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(id->asInteger())))
        << name;
  }
}

// The name generator uses the parameter itself as the test name suffix, so every folder name must
// be a valid gtest name (letters, digits, underscore).
INSTANTIATE_TEST_SUITE_P(FixtureTokenizers, ReferenceCorpusTest,
                         testing::Values("llama2", "llama3", "llama3_1", "qwen3", "gemma3", "deepseek_v3", "gptoss"),
                         [](const testing::TestParamInfo<std::string>& parameter) { return parameter.param; });

}  // namespace
}  // namespace Tokenizers

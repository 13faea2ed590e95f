// The refine service's tokenizer loader and adapter: strict loading, forwarding with the flags as
// given, the chat template's failures, independent loads and the standard streaming detokenizer.
#include "Runtime/Templates/TemplateError.h"
#include "TessivoRefineXPC/TokenizerBridge/TokenizerBridge.h"
#include "TessivoRefineXPC/TokenizerBridge/TransformersLoader.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/Tokenizers/FixtureFiles.h"

#include <gtest/gtest.h>

namespace TessivoRefine {
namespace {

using Foundation::JsonValue;
using LanguageModel::ChatMessage;

// Each named fixture is a model folder under the shared tokenizers fixture directory; a name that
// has no folder there, such as "no-such-model", lets a test reach the loader's missing-file path.
std::filesystem::path fixture(const char* name) { return Tokenizers::Fixtures::tokenizersDirectory() / name; }

// A fresh loader is built on every call, so two calls share no loader state.
// TwoLoadsOfOneFolderGiveTwoTokenizers relies on this to show that the loader itself does not
// reuse results.
std::shared_ptr<const LanguageModel::Tokenizer> load(const std::filesystem::path& folder) { return TransformersLoader().load(folder); }

// The reference dynamic_cast throws std::bad_cast when the loaded tokenizer is not a
// TokenizerBridge, so a test that calls this also checks what kind of object the loader returned.
const TokenizerBridge& bridgeOf(const std::shared_ptr<const LanguageModel::Tokenizer>& tokenizer) {
  return dynamic_cast<const TokenizerBridge&>(*tokenizer);
}

// A system and a user message, shared by the tests that render a chat template and do not depend
// on its exact content.
std::vector<ChatMessage> conversation() {
  return {ChatMessage{{"role", "system"}, {"content", "Fix the transcript."}}, ChatMessage{{"role", "user"}, {"content", "hello there"}}};
}

// A folder with the small tokenizer and the given tokenizer_config.json.
struct SmallFolder {
  // The small tokenizer.json is written first, so a test can overwrite it afterwards through
  // `folder` to make it unreadable while keeping the config.
  explicit SmallFolder(std::string_view config) {
    folder.write("tokenizer.json", Tokenizers::Fixtures::smallTokenizerJson());
    folder.write("tokenizer_config.json", config);
  }
  TestSupport::TemporaryDirectory folder;
};

// The first folder fails on the class named in tokenizer_config.json. The second folder has no
// config at all and fails on the model type inside tokenizer.json, so both routes to
// UnsupportedTokenizerError are checked.
TEST(TransformersLoaderTest, StrictLoadRefusesAnUnsupportedTokenizerKind) {
  const SmallFolder unknownClass(R"({"tokenizer_class": "BertTokenizer"})");
  EXPECT_THROW(load(unknownClass.folder.path()), Tokenizers::UnsupportedTokenizerError);

  TestSupport::TemporaryDirectory wordPiece;
  std::string json = Tokenizers::Fixtures::smallTokenizerJson();
  // 12 is the length of "type":"BPE", so only the model type is swapped and the rest of the file
  // stays valid.
  json.replace(json.find(R"("type":"BPE")"), 12, R"("type":"WordPiece")");
  wordPiece.write("tokenizer.json", json);
  EXPECT_THROW(load(wordPiece.path()), Tokenizers::UnsupportedTokenizerError);
}

TEST(TransformersLoaderTest, PassesUnreadableTokenizerDataOnUnchanged) {
  const SmallFolder folder("{}");
  // This overwrites the good tokenizer.json that SmallFolder wrote with truncated JSON, so the
  // failure comes from parsing and not from a missing file.
  folder.folder.write("tokenizer.json", R"({"model": )");
  EXPECT_THROW(load(folder.folder.path()), Tokenizers::MalformedTokenizerError);
  EXPECT_THROW(load(fixture("no-such-model")), Tokenizers::TokenizerFileError);
}

TEST(TransformersLoaderTest, TwoLoadsOfOneFolderGiveTwoTokenizers) {
  const auto first = load(fixture("llama2"));
  const auto second = load(fixture("llama2"));
  // The first check compares the shared_ptrs and the second compares the wrapped tokenizers. Equal
  // ids for the same text show that the two separate loads still agree.
  EXPECT_NE(first, second);
  EXPECT_NE(bridgeOf(first).upstream(), bridgeOf(second).upstream());
  EXPECT_EQ(first->encode("same text", true), second->encode("same text", true));
}

TEST(TokenizerBridgeTest, ForwardsEncodingWithTheSpecialTokenFlagAsGiven) {
  const auto tokenizer = load(fixture("llama3_1"));  // its post-processor adds <|begin_of_text|>
  const auto& upstream = *bridgeOf(tokenizer).upstream();
  for (const bool addSpecialTokens : {true, false})
    EXPECT_EQ(tokenizer->encode("Hello world", addSpecialTokens), upstream.encode("Hello world", addSpecialTokens));
  // Id 128000 is <|begin_of_text|>, as the decode on the next lines shows. With the flag it comes
  // first, and without it the encoding starts on the text's own first token.
  EXPECT_EQ(tokenizer->encode("Hello world", true).front(), 128000);
  EXPECT_NE(tokenizer->encode("Hello world", false).front(), 128000);
  const std::vector<int> ids = {128000, 9906, 1917};
  EXPECT_EQ(tokenizer->decode(ids, false), "<|begin_of_text|>Hello world");
  EXPECT_EQ(tokenizer->decode(ids, true), "Hello world");
  EXPECT_EQ(tokenizer->tokenToId("Hello"), 9906);
  EXPECT_EQ(tokenizer->tokenToId("no such token"), std::nullopt);
  EXPECT_EQ(tokenizer->idToToken(9906), "Hello");
  EXPECT_EQ(tokenizer->idToToken(1 << 30), std::nullopt);
}

TEST(TokenizerBridgeTest, AnswersNoneForSpecialTokensTheConfigurationLacks) {
  const auto qwen = load(fixture("qwen3"));
  EXPECT_EQ(qwen->bosToken(), std::nullopt);
  EXPECT_EQ(qwen->eosToken(), "<|im_end|>");
  EXPECT_EQ(qwen->unknownToken(), std::nullopt);
  const auto llama2 = load(fixture("llama2"));
  EXPECT_EQ(llama2->bosToken(), "<s>");
  EXPECT_EQ(llama2->unknownToken(), "<unk>");
}

// The catch order matters. The library's MissingChatTemplateError must be turned into the
// runtime's own error, so catching the library type fails the test and catching the runtime type
// passes it silently.
TEST(TokenizerBridgeTest, MissingChatTemplateBecomesTheRuntimesOwnError) {
  const auto tokenizer = load(fixture("llama2"));
  try {
    tokenizer->applyChatTemplate(conversation(), std::nullopt, ChatMessage{{"enable_thinking", false}});
    FAIL() << "rendered without a template";
  } catch (const Tokenizers::MissingChatTemplateError&) {
    FAIL() << "the library's error reached the runtime";
  } catch (const LanguageModel::MissingChatTemplateError&) {
  }
}

TEST(TokenizerBridgeTest, TemplateFailuresPassUnchanged) {
  // raise_exception parses but fails at render time, while "{% if %}" fails at parse time. Both
  // must reach the caller as TemplateError.
  const SmallFolder failsToRender(R"({"chat_template": "{{ raise_exception('no system messages') }}"})");
  EXPECT_THROW(load(failsToRender.folder.path())->applyChatTemplate(conversation(), std::nullopt, std::nullopt),
               Templates::TemplateError);
  const SmallFolder failsToParse(R"({"chat_template": "{% if %}"})");
  EXPECT_THROW(load(failsToParse.folder.path())->applyChatTemplate(conversation(), std::nullopt, std::nullopt),
               Templates::TemplateError);
}

TEST(TokenizerBridgeTest, RendersTheTemplateWithMessagesToolsAndContext) {
  // Variables the template sees: the messages, the tools, add_generation_prompt, the configured
  // special tokens and the additional context.
  const SmallFolder folder(R"({"bos_token": "<s>", "chat_template":
    "{{ bos_token }}{% for m in messages %}{{ m.content }}{% endfor %}{% if tools %}{{ tools[0].name }}{% endif %}{% if add_generation_prompt and mode == 'c' %}<x>{% endif %}"})");
  const auto tokenizer = load(folder.folder.path());
  const std::vector<ChatMessage> messages = {ChatMessage{{"role", "user"}, {"content", "ab"}}, ChatMessage{{"role", "user"}, {"content", " a"}}};
  // Worked trace: bos_token gives <s> = 7, the message contents "ab" and " a" give 4 and 5,
  // tools[0].name "c" gives 2, and the context's mode 'c' adds <x> = 8. The next call has no tools
  // and no context, so it stops at 7, 4, 5.
  EXPECT_EQ(tokenizer->applyChatTemplate(messages, std::vector<ChatMessage>{ChatMessage{{"name", "c"}}}, ChatMessage{{"mode", "c"}}),
            (std::vector<int>{7, 4, 5, 2, 8}));
  EXPECT_EQ(tokenizer->applyChatTemplate(messages, std::nullopt, std::nullopt), (std::vector<int>{7, 4, 5}));
}

TEST(TokenizerBridgeTest, RendersAModelsOwnTemplate) {
  const auto tokenizer = load(fixture("qwen3"));
  const auto ids = tokenizer->applyChatTemplate(conversation(), std::nullopt, ChatMessage{{"enable_thinking", false}});
  EXPECT_EQ(tokenizer->decode(ids, false),
            "<|im_start|>system\nFix the transcript.<|im_end|>\n<|im_start|>user\nhello there<|im_end|>\n"
            "<|im_start|>assistant\n<think>\n\n</think>\n\n");
}

TEST(TokenizerBridgeTest, StreamingDetokenizerHandsOutTheTextPieceByPiece) {
  const auto tokenizer = load(fixture("llama2"));
  const std::string text = "Héllo 😀 wörld\nnext line ✓";
  auto detokenizer = tokenizer->makeStreamingDetokenizer();
  std::string streamed;
  for (const int id : tokenizer->encode(text, false)) {
    detokenizer->append(id);
    if (auto piece = detokenizer->next()) {
      // These are the UTF-8 bytes of U+FFFD. A piece containing them would mean the detokenizer
      // handed out part of a multi-byte character instead of waiting for its remaining bytes.
      EXPECT_EQ(piece->find("\xEF\xBF\xBD"), std::string::npos);
      streamed += *piece;
    }
  }
  // Pieces may be held back while a character is incomplete, but their concatenation must equal
  // the original text exactly.
  EXPECT_EQ(streamed, text);
}

}  // namespace
}  // namespace TessivoRefine

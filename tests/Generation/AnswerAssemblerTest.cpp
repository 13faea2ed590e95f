/*
 * Checks AnswerAssembler, which turns generated token ids, one at a time, into Generation events
 * using the qwen3-tiny fixture's tokenizer and output parser. Text is released only once its UTF-8
 * characters are complete. An incomplete tail comes out at finish() as the tokenizer decodes it,
 * and text inside the reasoning tags is reported as ReasoningText. For 30 seeded random runs, the
 * events' texts must concatenate to the decoding of all tokens.
 */
#include "Runtime/LanguageModel/Generation/Detail/AnswerAssembler.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/Generation/GenerationTestSupport.h"

namespace LanguageModel {
namespace {

class AnswerAssemblerTest : public ::testing::Test {
 protected:
  // Loaded by the first test that runs, so that a missing fixture fails each test rather than
  // skipping them all.
  void SetUp() override {
    if (!qwen3) qwen3 = Testing::loadFixture("qwen3-tiny");
  }
  // The shared model is released once the whole suite has run.
  static void TearDownTestSuite() { qwen3.reset(); }

  static AnswerAssembler assembler() { return AnswerAssembler(qwen3->tokenizer(), OutputParser(qwen3->markup())); }

  // The byte-level token of one byte (GPT-2's byte-to-character mapping).
  static int byteToken(unsigned char byte) {
    char32_t character = byte;
    // A printable byte maps to the character of the same value. Every other byte maps to 256 plus
    // the count of such bytes below it: 0x20 has the 32 bytes 0x00 to 0x1F below it, giving 288,
    // which is written as the bytes C4 A0.
    if (!((byte >= 0x21 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE)) {
      int shifted = 0;
      for (int b = 0; b < byte; ++b)
        if (!((b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE)) ++shifted;
      character = 256 + static_cast<char32_t>(shifted);
    }
    std::string utf8;
    // The mapped character stays below 0x800, so one or two UTF-8 bytes are enough.
    if (character < 0x80) utf8 = std::string(1, static_cast<char>(character));
    else
      utf8 = {static_cast<char>(0xC0 | (character >> 6)), static_cast<char>(0x80 | (character & 0x3F))};
    // The fixture's vocabulary is assumed to hold a token for every byte, and the lookup's result
    // is dereferenced without a check.
    return *qwen3->tokenizer()->tokenToId(utf8);
  }

  static inline std::shared_ptr<CpuLoadedModel> qwen3;
};

TEST_F(AnswerAssemblerTest, AMultiByteCharacterCutBetweenTokensIsHeldBackUntilComplete) {
  AnswerAssembler answer = assembler();
  EXPECT_EQ(answer.append(byteToken('a')), (std::vector<Generation>{TextChunk{"a"}}));
  const std::string euro = "\xE2\x82\xAC";  // three bytes, three tokens
  // The first two bytes of the euro sign give no event until the third byte completes it.
  EXPECT_TRUE(answer.append(byteToken(0xE2)).empty());
  EXPECT_TRUE(answer.append(byteToken(0x82)).empty());
  EXPECT_EQ(answer.append(byteToken(0xAC)), (std::vector<Generation>{TextChunk{euro}}));
  EXPECT_TRUE(answer.finish().empty());
}

TEST_F(AnswerAssemblerTest, AnIncompleteCharacterAtTheEndComesOutAsTheDecodingHasIt) {
  AnswerAssembler answer = assembler();
  answer.append(byteToken('x'));
  EXPECT_TRUE(answer.append(byteToken(0xF0)).empty());
  const std::vector<Generation> rest = answer.finish();
  // At finish the unfinished lead byte is flushed as whatever decode gives for it, so no text is
  // lost.
  EXPECT_EQ(Testing::allText(rest), qwen3->tokenizer()->decode(std::vector<int>{byteToken(0xF0)}, false));
}

TEST_F(AnswerAssemblerTest, ReasoningTokensAreReportedApartFromTheAnswer) {
  const Tokenizer& tokenizer = *qwen3->tokenizer();
  std::vector<int> tokens{*tokenizer.tokenToId("<think>")};
  for (int id : tokenizer.encode("plan", false)) tokens.push_back(id);
  tokens.push_back(*tokenizer.tokenToId("</think>"));
  for (int id : tokenizer.encode("The answer", false)) tokens.push_back(id);

  AnswerAssembler answer = assembler();
  std::string reasoning, text;
  for (int token : tokens)
    for (const Generation& event : answer.append(token)) {
      if (const auto* r = std::get_if<ReasoningText>(&event)) reasoning += r->text;
      if (const auto* t = std::get_if<TextChunk>(&event)) text += t->text;
    }
  EXPECT_TRUE(answer.finish().empty());
  // The tags themselves belong to the reasoning text, and none of it reaches the answer.
  EXPECT_EQ(reasoning, "<think>plan</think>");
  EXPECT_EQ(text, "The answer");
}

// Whatever the tokens (special tokens, padding ids, bytes that never make a character), the
// events' texts add up to the decoding, and no text chunk holds a cut character.
TEST_F(AnswerAssemblerTest, EventsAddUpToTheDecodingOfAnyTokens) {
  // The fixed seed keeps the 30 rounds of 40 ids the same on every run.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> anyId(0, static_cast<int>(qwen3->model().config().vocabSize) - 1);
  for (int round = 0; round < 30; ++round) {
    AnswerAssembler answer = assembler();
    std::vector<Generation> events;
    for (int step = 0; step < 40; ++step) {
      std::vector<Generation> more = answer.append(anyId(random));
      events.insert(events.end(), more.begin(), more.end());
    }
    std::vector<Generation> rest = answer.finish();
    events.insert(events.end(), rest.begin(), rest.end());
    EXPECT_EQ(Testing::allText(events), qwen3->tokenizer()->decode(answer.tokens(), false)) << "round " << round;
    for (const Generation& event : events) {
      if (const auto* chunk = std::get_if<TextChunk>(&event)) {
        // Only TextChunk events are checked for whole characters.
        EXPECT_TRUE(Testing::isWholeUtf8(chunk->text)) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace LanguageModel

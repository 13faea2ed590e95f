// The hand-written matcher of the Llama 3 / Qwen expressions gives exactly the matches of the
// regular expression (run by ICU) on the corpus, a slice of the mixed benchmark text and edge cases.
#include "Runtime/Tokenizers/Patterns/IcuRegexPattern.h"
#include "Runtime/Tokenizers/Patterns/WordPattern.h"
#include "tests/Tokenizers/FixtureFiles.h"

#include <gtest/gtest.h>

namespace Tokenizers {
namespace {

// The two expressions differ only in the digit alternative: \p{N}{1,3} takes runs of up to three
// digits, while \p{N} takes one digit per match.
constexpr const char* kExpressions[] = {
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)",
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)",
};

// Reduces matches to (begin, end) pairs, so the hand-written and ICU matchers are compared by
// spans alone.
std::vector<std::pair<std::size_t, std::size_t>> matchesOf(const Pattern& pattern, std::string_view text) {
  std::vector<Match> matches;
  pattern.findMatches(text, matches);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const Match& match : matches) spans.emplace_back(match.begin, match.end);
  return spans;
}

// The edge cases cover contractions in any case, no-break and other Unicode spaces, line and
// paragraph separators, non-ASCII digits, and whitespace before a newline or at the end.
std::vector<std::string> texts() {
  std::vector<std::string> all = {
      "'S 'T 'RE 'Ve 'mL 'LL 'D 'ſ 'x", "a\u00A0b \u00A0\u00A0c", "  \n  x", "\r\n\r\n  \t\n", "x   ", " ", "\t",
      "1234567 ١٢٣٤", "(hello) 'hello' \"hi\"!!!\n\n", "a\u2028b\u2029 \u3000c", "\x0b\x0c\u0085 q \u0085\u0085x"};
  const auto corpus = Fixtures::readJson(Fixtures::tokenizersDirectory() / "corpus.json");
  for (const auto& item : corpus.find("cases")->asArray())
    all.push_back(item.find("text")->asString());
  std::string mixed = TestSupport::readFixtureFile(TestSupport::sharedFixture("text/mixed-10mb.txt"));
  // Each slice starts just after the first newline at or after its start offset and ends at the
  // last newline no later than begin + 60000, so it holds whole lines. The last start offset needs
  // the file to be over 70000 bytes.
  for (std::size_t start : {std::size_t{0}, mixed.size() / 3, mixed.size() / 2, mixed.size() - 70000}) {
    std::size_t begin = mixed.find('\n', start) + 1;
    all.push_back(mixed.substr(begin, mixed.rfind('\n', begin + 60000) - begin));
  }
  return all;
}

TEST(WordPatternTest, RecognizesOnlyItsExpressions) {
  EXPECT_NE(WordPattern::recognize(kExpressions[0]), nullptr);
  EXPECT_NE(WordPattern::recognize(kExpressions[1]), nullptr);
  // Any other expression gives nullptr, even one that is a piece of a supported expression.
  EXPECT_EQ(WordPattern::recognize(R"(\p{N}{1,3})"), nullptr);
}

TEST(WordPatternTest, MatchesLikeTheRegularExpression) {
  const auto cases = texts();
  for (const char* expression : kExpressions) {
    const IcuRegexPattern regex(expression, "test");
    const auto handWritten = WordPattern::recognize(expression);
    // ASSERT stops at the first text that differs and prints the expression and the first 200
    // bytes of that text.
    for (const std::string& text : cases)
      ASSERT_EQ(matchesOf(*handWritten, text), matchesOf(regex, text)) << expression << "\n" << text.substr(0, 200);
  }
}

}  // namespace
}  // namespace Tokenizers

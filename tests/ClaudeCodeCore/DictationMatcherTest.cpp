/*
 * Checks the dictation matcher's free functions: tokens cuts text into lowercased words with byte
 * ranges, overlap scores two word lists in order, and plausible decides whether a prompt can hold
 * a paste at a given moment. Table cases pin each rule at its edge, and a seeded random test
 * compares overlap with a plain longest-common-subsequence table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ClaudeCodeCore/KORVENDictationMatcher.h"

using Foundation::Instant;
using KORVENDictationMatcher::overlap;
using KORVENDictationMatcher::plausible;
using KORVENDictationMatcher::tokens;
using KORVENDictationMatcher::words;

namespace {

const Instant kPasteDate(1767268800, 0);

// Every paste shares one id and leaves its third field empty; only the text and the date vary.
KORVENLastPaste paste(std::string text, Instant date = kPasteDate) {
  return KORVENLastPaste(*Foundation::Uuid::parse("0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B"), std::move(text),
                         std::nullopt, date);
}

std::vector<std::string> wordsOf(std::string_view text) { return words(tokens(text)); }

// `base` moved by whole seconds and nanoseconds.
Instant later(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  // Nanoseconds stay positive when seconds go negative: later(-1, 999'000'000) is 0.001 s before
  // the paste.
  return Instant(kPasteDate.secondsSinceEpoch() + seconds, nanoseconds);
}

}  // namespace

TEST(DictationMatcherTokens, SplitsAtEveryNonTokenCharacter) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"Don't e-mail Jon_Doe at 10:30, ok?", {"don", "t", "e", "mail", "jon", "doe", "at", "10", "30", "ok"}},
      {"snake_case", {"snake", "case"}},
      {"x\u00b2 \u00bd 7", {"x\u00b2", "\u00bd", "7"}},
      {"\u65e5\u672c\u8a9e", {"\u65e5\u672c\u8a9e"}},
      {"CAF\u00c9 Cafe\u0301", {"caf\u00e9", "cafe\u0301"}},
      {"\u0130stanbul \u03a3\u039f\u03a3", {"i\u0307stanbul", "\u03c3\u03bf\u03c3"}},
      {"a\r\nb", {"a", "b"}},
      {"", {}},
      {"... --- !!!", {}},
      {"end", {"end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wordsOf(c.text), c.words) << c.text;
}

TEST(DictationMatcherTokens, RangesCoverWholeCharacters) {
  // "e" + combining acute is one character: the token runs to the end of the mark.
  std::string text = "  e\u0301t\u00e9 x";
  auto found = tokens(text);
  ASSERT_EQ(found.size(), 2u);
  // Ranges are half-open byte offsets: after two spaces, e (1 byte), the mark (2), t (1) and é (2)
  // end at 8, and x takes 9 to 10.
  EXPECT_EQ(found[0].range, (KORVENDictationMatcher::TextRange{2, 8}));
  EXPECT_EQ(found[1].range, (KORVENDictationMatcher::TextRange{9, 10}));
  // A combining mark after a separator starts no token: its cluster begins with the space.
  EXPECT_EQ(wordsOf("a \u0301b"), (std::vector<std::string>{"a", "b"}));
}

TEST(DictationMatcherOverlap, IsInOrderAndMeasuredAgainstTheFirstList) {
  // The score is the longest in-order common subsequence over the first list's length: a b c of
  // five is 0.6; against b a only one word keeps its order; a repeat matches no more often than
  // the first list holds it.
  EXPECT_DOUBLE_EQ(overlap(wordsOf("a b c d e"), wordsOf("a b c x y")), 0.6);
  EXPECT_DOUBLE_EQ(overlap(wordsOf("a b c d"), wordsOf("a x b y")), 0.5);
  EXPECT_DOUBLE_EQ(overlap(wordsOf("a b"), wordsOf("b a")), 0.5);
  EXPECT_DOUBLE_EQ(overlap(wordsOf("a"), wordsOf("a a a")), 1.0);
  EXPECT_DOUBLE_EQ(overlap(wordsOf("a a a a"), wordsOf("a")), 0.25);
  // The two spellings of é match here, so overlap compares words as canonically equal even though
  // tokens keeps them apart.
  EXPECT_DOUBLE_EQ(overlap(wordsOf("caf\u00e9 x"), wordsOf("cafe\u0301")), 0.5);
  EXPECT_EQ(overlap(wordsOf("a b"), {}), 0.0);
  EXPECT_EQ(overlap({}, wordsOf("a b")), 0.0);
}

TEST(DictationMatcherPlausible, Thresholds) {
  // A two-word paste is never plausible, even word for word, and 3 in 5 in order is just enough.
  // Prompt lines that are only a pasted_content tag give no words: kept, pasted, content and id
  // would match 3 of 5; beside a word on one line the tag text counts, giving 4 of 5.
  struct Case {
    const char* name;
    const char* dictated;
    const char* prompt;
    bool expected;
  } cases[] = {
      {"4 of 5 in order", "please fix the login bug", "please fix the logon bug in auth", true},
      {"3 of 5 is exactly 0.6", "a b c d e", "a b c x y", true},
      {"2 of 4 is below", "a b c d", "a x b y", false},
      {"three words all there", "one two three", "then one two three", true},
      {"two words never", "one two", "one two", false},
      {"five words, three in order", "alpha beta gamma delta eps", "alpha gamma eps", true},
      {"four words, two in order", "alpha beta gamma delta", "alpha delta", false},
      {"out of order", "a b c d e", "e d c b a", false},
      {"letter case and normal form", "CAF\u00c9 Cr\u00e8me Br\u00fbl\u00e9e", "cafe\u0301 cre\u0300me bru\u0302le\u0301e", true},
      {"punctuation-only paste", "... ,,, !!!", "... ,,, !!!", false},
      {"blank paste", " \n\t ", " \n\t ", false},
      {"tag lines are not words", "pasted content id seven", "<pasted_content id=\"7\">\nx\n</pasted_content>", false},
      {"tag text inside a line counts", "pasted content id seven", "<pasted_content id=\"7\"> seven", true},
      {"CR LF in both", "fix\r\nthe\r\nbug", "fix\r\nthe\rbug", true},
      {"apostrophe splits on both sides", "Don't touch it", "don t touch it", true},
      {"snake_case splits", "rename snake_case var", "rename snake case var", true},
      {"x squared is one word", "x\u00b2 y\u00b2 z\u00b2", "x 2 y 2 z 2", false},
      {"x squared matches itself", "x\u00b2 y\u00b2 z\u00b2", "x\u00b2 + y\u00b2 = z\u00b2", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plausible(c.prompt, paste(c.dictated), later(1)), c.expected) << c.name;
}

TEST(DictationMatcherPlausible, WindowIncludesBothEndsAndRejectsTheFuture) {
  struct Case {
    const char* name;
    Instant now;
    bool expected;
  } cases[] = {
      {"age 0", later(0), true},
      {"age exactly 600 s", later(600), true},
      {"age 600.001 s", later(600, 1'000'000), false},
      {"age 600 s and 1 ns", later(600, 1), false},
      {"0.001 s in the future", later(-1, 999'000'000), false},
      {"a day old", later(86400), false},
  };
  // Both ends of 0 to 600 s count; one nanosecond over, or any moment before the paste, rejects.
  for (const Case& c : cases)
    EXPECT_EQ(plausible("please fix the login bug", paste("please fix the login bug"), c.now), c.expected) << c.name;
}

namespace {

// The classic two-row table of the longest common subsequence, for comparison.
double tableOverlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return 0;
  // Entry j holds the common-subsequence length of a's first j words against the words of b read
  // so far; entry 0 stays 0 in both rows, so current[j - 1] is ready when read.
  std::vector<std::size_t> previous(a.size() + 1, 0), current(a.size() + 1, 0);
  for (const std::string& x : b) {
    for (std::size_t j = 1; j <= a.size(); ++j)
      current[j] = a[j - 1] == x ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    // After the swap previous is the finished row, and each stale entry of current is rewritten
    // before it is read.
    std::swap(previous, current);
  }
  return static_cast<double>(previous[a.size()]) / static_cast<double>(a.size());
}

}  // namespace

TEST(DictationMatcherOverlap, AgreesWithTheTableAcrossWordBlockEdges) {
  std::mt19937 generator(3);
  for (std::size_t length : {1, 2, 63, 64, 65, 127, 128, 129, 300}) {
    for (int vocabulary : {2, 5, 40}) {
      // The length of b runs from 0 to 399, so b may be empty, where both sides must give 0.
      std::vector<std::string> a(length), b(generator() % 400);
      for (auto& word : a) word = std::to_string(generator() % vocabulary);
      for (auto& word : b) word = std::to_string(generator() % vocabulary);
      EXPECT_DOUBLE_EQ(overlap(a, b), tableOverlap(a, b)) << length << " words, vocabulary " << vocabulary;
      EXPECT_DOUBLE_EQ(overlap(a, a), 1.0);
    }
  }
}

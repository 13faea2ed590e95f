#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENCorrectedSpan.h"

namespace matcher = KORVENDictationMatcher;

namespace {

TEST(CorrectedSpan, FindsTheWordsTheUserCorrected) {
  struct Case {
    std::string prompt;
    std::string dictated;
    std::optional<std::string> span;
  };
  const std::vector<Case> cases = {
      {"send it to John please", "send it to jon", "send it to John"},
      // Widening follows how the dictated text begins and ends.
      {"send it to John. thanks", "send it to jon.", "send it to John."},
      {"send it to John. thanks", "send it to jon", "send it to John"},
      {"he said (hello big word), then left", "(hello big world)", "(hello big word),"},
      {"he said (hello big word), then left", "hello big world", "hello big word"},
      {"he said (hello big word), then left", "(hello big world", "(hello big word"},
      {"he said (hello big word), then left", "hello big world)", "hello big word),"},
      {"say: \xc2\xbfhello big word? ok", "\xc2\xbfhello big world?", "\xc2\xbfhello big word?"},
      {"(hello big word", "(hello big world)", "(hello big word"},
      // Widening stops at white space of any kind, here a no-break space.
      {"x\xc2\xa0(hello big word)", "(hello big world)", "(hello big word)"},
      // The nearer length wins between equal distances.
      {"please fix: the quick brown box jumps", "the quick brown fox", "the quick brown box"},
      // Ties give none.
      {"a b a b", "a b", std::nullopt},
      {"a a a", "a a", std::nullopt},
      {"fix the logn bug, then fix the lgin bug", "fix the login bug", std::nullopt},
      // An equal span gives none; letter case and final punctuation are corrections.
      {"please: fix the login bug", "fix the login bug", std::nullopt},
      {"Fix the login bug", "fix the login bug", "Fix the login bug"},
      {"fix the login bug!", "fix the login bug.", "fix the login bug!"},
      {"fix the login bug.", "fix the login bug", std::nullopt},
      // Equal after canonical normalisation is not a correction.
      {"ask Ren\xc3\xa9 now", "ask rene\xcc\x81 now", "ask Ren\xc3\xa9 now"},
      {"ask rene\xcc\x81 now", "ask ren\xc3\xa9 now", std::nullopt},
      // The overlap must reach 0.6, and exactly 0.6 is enough.
      {"a b c x y", "a b c d e", "a b c x y"},
      {"a b x y z", "a b c d e", std::nullopt},
      {"Bob", "jon", std::nullopt},
      {"tell Jon Smyth", "jon smith", std::nullopt},
      {"tell Jon", "jon", "Jon"},
      {"we met at 10:30 sharp", "we met at 10 30", "we met at 10:30"},
      // The prompt is normalised first: tag lines and outer white space go, inner lines stay.
      {"<pasted_content id=\"1\">\r\n  send it\nto John  \r\n</pasted_content>", "send it to jon", "send it\nto John"},
      // Nothing to search.
      {"?!", "send it", std::nullopt},
      {"send it", " -- ", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matcher::correctedSpan(c.prompt, c.dictated), c.span) << c.prompt << " / " << c.dictated;
}

TEST(CorrectedSpan, RefusesASearchOverBudget) {
  auto numberedWords = [](char letter, int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text.append(1, letter).append(std::to_string(i)).append(1, ' ');
    return text;
  };
  const std::string dictated = numberedWords('w', 0, 131);
  std::string prompt = dictated + numberedWords('p', 131, 724);
  prompt.replace(0, 2, "W0X");  // a corrected first word that would otherwise be found
  EXPECT_EQ(matcher::correctedSpan(prompt, dictated), std::nullopt);
}

TEST(ExceedsBudget, RefusesSearchesOverTwentyMillionCells) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t dictated;
    std::int64_t prompt;
    bool exceeds;
  };
  const std::vector<Case> cases = {
      {0, 5, false}, {5, 0, false}, {-1, 10, false}, {10, -1, false},
      {4, 216, false}, {4, 217, true},  // the prompt-length bound 4n + 200
      {100, 600, false},                // 10010000 cells
      {150, 800, true},                 // 29272500 cells
      {130, 720, false},                // 19958900 cells
      {131, 724, true},                 // 20370107 cells
      {20000000, 1, false},             // exactly the budget
      {20000001, 1, true},
      {10000000, 2, true},              // 10000000 × (2 × 0 + 3) cells
      // From 1154085 dictated words the cell count no longer fits in 64 bits near the
      // prompt-length bound: still refused, and small prompts are still judged exactly.
      {1154085, 4 * 1154085 + 200, true},
      {1154085, 1, false},
      {3037000500, 4 * std::int64_t{3037000500} + 200, true},
      {kMax, kMax, true},
      {kMax, 1, true},
      {kMax / 4, kMax, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matcher::exceedsBudget(c.dictated, c.prompt), c.exceeds) << c.dictated << " × " << c.prompt;
}

}  // namespace

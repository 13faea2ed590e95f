#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENCorrectedSpan.h"
#include "ClaudeCodeCore/KORVENSpanAlignment.h"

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

// The search written the plain way: every candidate span, in order, with a distance table of its own.
std::optional<KORVENSpanAlignment::Span> nearestSpanByHand(const std::vector<int>& prompt, const std::vector<int>& dictated) {
  const std::size_t n = dictated.size(), m = prompt.size();
  std::optional<KORVENSpanAlignment::Span> best;
  std::size_t bestDistance = 0, bestDifference = 0, tied = 0;
  for (std::size_t start = 0; start < m; ++start) {
    for (std::size_t length = 1; length <= std::min(2 * n, m - start); ++length) {
      std::vector<std::vector<std::size_t>> table(length + 1, std::vector<std::size_t>(n + 1));
      for (std::size_t i = 0; i <= length; ++i)
        for (std::size_t j = 0; j <= n; ++j)
          table[i][j] = i == 0 ? j
                        : j == 0 ? i
                                 : std::min({table[i - 1][j - 1] + (prompt[start + i - 1] == dictated[j - 1] ? 0 : 1),
                                             table[i - 1][j] + 1, table[i][j - 1] + 1});
      const std::size_t distance = table[length][n];
      const std::size_t difference = length > n ? length - n : n - length;
      if (!best || distance < bestDistance || (distance == bestDistance && difference < bestDifference)) {
        best = KORVENSpanAlignment::Span{start, start + length - 1};
        bestDistance = distance;
        bestDifference = difference;
        tied = 1;
      } else if (distance == bestDistance && difference == bestDifference) {
        ++tied;
      }
    }
  }
  return tied == 1 ? best : std::nullopt;
}

TEST(SpanAlignment, AgreesWithThePlainSearchOnRandomWords) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::vector<int> prompt(random() % 30), dictated(1 + random() % 9);
    const int alphabet = 2 + static_cast<int>(random() % 4);
    for (int& word : prompt) word = static_cast<int>(random()) % alphabet;
    for (int& word : dictated) word = static_cast<int>(random()) % alphabet;
    EXPECT_EQ((KORVENSpanAlignment::nearestSpan<int>(prompt, dictated)), nearestSpanByHand(prompt, dictated))
        << "round " << round;
  }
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

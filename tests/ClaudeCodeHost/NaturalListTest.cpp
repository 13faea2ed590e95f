/*
 * Checks KORVENNaturalList::join, which builds a phrase like "a, b and c" from a list of items.
 * Join puts commas between the leading items itself. It calls a pair callable once to join that
 * head to the last part, and a more callable to word how many items were left out. Calls records
 * every callback so each case can also check how often each one ran and with what.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENNaturalList.h"

namespace {

// Records how often each callable was called and with what.
struct Calls {
  std::vector<std::string> pairs;
  std::vector<std::int64_t> mores;

  // Both lambdas capture this, so the recorded vectors belong to the Calls object the join runs
  // on.
  std::string join(const std::vector<std::string>& items, std::int64_t maxListed) {
    return KORVENNaturalList::join(
        items, maxListed,
        [this](std::string_view head, std::string_view last) {
          pairs.push_back(std::string(head) + "|" + std::string(last));
          return std::string(head) + " and " + std::string(last);
        },
        [this](std::int64_t unlisted) {
          mores.push_back(unlisted);
          return std::to_string(unlisted) + " more";
        });
  }
};

TEST(NaturalList, JoinsZeroToFiveItems) {
  struct Case {
    std::vector<std::string> items;
    std::int64_t maxListed;
    std::string joined;
    std::vector<std::string> pairs;
    std::vector<std::int64_t> mores;
  };
  // Zero or one item never calls either callable. When the items fit the limit, all are listed.
  // When they don't, these cases list the first three and word the rest as one part: 5 items at
  // limit 4 give "a, b, c" and 2 more. Empty items are joined like any others.
  const std::vector<Case> cases = {
      {{}, 3, "", {}, {}},
      {{}, 0, "", {}, {}},
      {{"Zed"}, 3, "Zed", {}, {}},
      {{"Zed"}, 0, "Zed", {}, {}},
      {{"a", "b"}, 3, "a and b", {"a|b"}, {}},
      {{"a", "b", "c"}, 3, "a, b and c", {"a, b|c"}, {}},
      {{"a", "b", "c", "d"}, 3, "a, b, c and 1 more", {"a, b, c|1 more"}, {1}},
      {{"a", "b", "c", "d"}, 4, "a, b, c and d", {"a, b, c|d"}, {}},
      {{"a", "b", "c", "d", "e"}, 4, "a, b, c and 2 more", {"a, b, c|2 more"}, {2}},
      {{"a", "b", "c", "d", "e"}, 5, "a, b, c, d and e", {"a, b, c, d|e"}, {}},
      {{"", "b", ""}, 3, ", b and ", {", b|"}, {}},
      // Below 3, maxListed counts as 3: a list of up to three items is listed whole.
      {{"a", "b"}, 1, "a and b", {"a|b"}, {}},
      {{"a", "b", "c"}, 0, "a, b and c", {"a, b|c"}, {}},
      {{"a", "b", "c"}, -5, "a, b and c", {"a, b|c"}, {}},
      {{"a", "b", "c", "d"}, 1, "a, b, c and 1 more", {"a, b, c|1 more"}, {1}},
  };
  // A fresh Calls per case keeps one case's recorded calls out of the next case's checks.
  for (const Case& c : cases) {
    Calls calls;
    EXPECT_EQ(calls.join(c.items, c.maxListed), c.joined) << c.items.size() << " / " << c.maxListed;
    EXPECT_EQ(calls.pairs, c.pairs) << c.items.size() << " / " << c.maxListed;
    EXPECT_EQ(calls.mores, c.mores) << c.items.size() << " / " << c.maxListed;
  }
}

}  // namespace

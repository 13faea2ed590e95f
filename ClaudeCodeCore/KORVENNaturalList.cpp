/*
 * Builds the joined text from the caller's pair and more functions. A long list is cut to its
 * first three items and a count of the rest.
 */
#include "ClaudeCodeCore/KORVENNaturalList.h"

#include <algorithm>

namespace KORVENNaturalList {
namespace {

// How many items a cut list shows before the count of the rest. It is also the floor for
// maxListed.
constexpr std::int64_t kShownWhenCut = 3;

std::string commaJoined(const std::vector<std::string>& items, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += ", ";
    joined += items[i];
  }
  return joined;
}

}  // namespace

std::string join(const std::vector<std::string>& items, std::int64_t maxListed,
                 const std::function<std::string(std::string_view head, std::string_view last)>& pair,
                 const std::function<std::string(std::int64_t unlisted)>& more) {
  const auto count = static_cast<std::int64_t>(items.size());
  if (count == 0) return {};
  if (count == 1) return items.front();
  // Five items with maxListed 4: 5 > max(4, 3), so head is "a, b, c" and the result is pair(head,
  // more(2)). Two items with maxListed 1: 2 > 3 fails, so the result is pair("a", "b").
  if (count > std::max(maxListed, kShownWhenCut)) {
    const std::string head = commaJoined(items, kShownWhenCut);
    return pair(head, more(count - kShownWhenCut));
  }
  // Here count is at least 2, so the head holds at least one item.
  return pair(commaJoined(items, items.size() - 1), items.back());
}

}  // namespace KORVENNaturalList

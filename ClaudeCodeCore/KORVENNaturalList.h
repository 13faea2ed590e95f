// KORVENNaturalList: phrases a list of names as one text in the caller's language ("a, b and c",
// "a, b, c and 2 more"); the caller supplies the words that join the last part and that count the
// rest. Pure apart from calling the caller's functions, synchronously and each at most once, on the
// calling thread; any thread may call it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KORVENNaturalList {

// No items give the empty text and one item gives itself, without calling either function. A list
// longer than `maxListed` shows its first three items joined with ", " and then
// pair(head, more(count of the others)); a shorter one is pair(all but the last joined with ", ",
// last). A `maxListed` below 3 counts as 3, so `more` always gets a count of at least 1.
std::string join(const std::vector<std::string>& items, std::int64_t maxListed,
                 const std::function<std::string(std::string_view head, std::string_view last)>& pair,
                 const std::function<std::string(std::int64_t unlisted)>& more);

}  // namespace KORVENNaturalList

// Field comparisons shared by the records' equality: texts compare by canonical equivalence,
// and an absent optional text equals only another absent one. Pure functions, any thread.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Unicode.h"

namespace KORVENRecordEquality {

inline bool equalTexts(const std::string& a, const std::string& b) {
  return Foundation::Unicode::canonicallyEquivalent(a, b);
}

inline bool equalTexts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || equalTexts(*a, *b));
}

// Lists of texts are equal when they have the same length and their texts are equal in order.
inline bool equalTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::ranges::equal(a, b, [](const std::string& x, const std::string& y) { return equalTexts(x, y); });
}

}  // namespace KORVENRecordEquality

// Field comparisons shared by the records' equality: texts compare by canonical equivalence,
// and an absent optional text equals only another absent one. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Unicode.h"

namespace KORVENRecordEquality {

inline bool equalTexts(const std::string& a, const std::string& b) {
  return Foundation::Unicode::canonicallyEquivalent(a, b);
}

inline bool equalTexts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || equalTexts(*a, *b));
}

}  // namespace KORVENRecordEquality

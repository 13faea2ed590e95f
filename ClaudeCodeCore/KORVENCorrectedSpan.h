// The corrected-span finder of KORVENDictationMatcher: finds the stretch of a submitted prompt
// that stands for a dictated text and returns it when the user changed it, so that the host can
// offer to learn the corrected words. Pure functions: any thread may call them at any time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ClaudeCodeCore/KORVENDictationMatcher.h"

namespace KORVENDictationMatcher {

// The span of the normalised prompt whose words are nearest (word edit distance, then length) to
// the dictated words, widened over the punctuation that the dictated text begins or ends with.
// None when nothing was corrected, when several spans fit equally well, when the span shares less
// than 0.6 of the dictated words in order, or when the search is over budget.
std::optional<std::string> correctedSpan(std::string_view prompt, std::string_view dictated);

// True when the search for these word counts would fill more than maximumAlignmentCells distance
// cells. Exact for every count: a cell count too large for 64 bits is refused.
bool exceedsBudget(std::int64_t dictatedWords, std::int64_t promptWords);

}  // namespace KORVENDictationMatcher

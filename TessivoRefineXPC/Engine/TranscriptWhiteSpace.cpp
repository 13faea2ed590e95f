#include "TessivoRefineXPC/Engine/TranscriptWhiteSpace.h"

#include "Platform/Foundation/Unicode.h"

namespace {

bool isWhiteSpaceOrNewline(char32_t codePoint) {
  constexpr char32_t lineSeparator = U'\u2028';       // the only character of category Zl
  constexpr char32_t paragraphSeparator = U'\u2029';  // the only character of category Zp
  return Foundation::Unicode::isSpaceSeparator(codePoint) || codePoint == lineSeparator ||
         codePoint == paragraphSeparator || (codePoint >= U'\t' && codePoint <= U'\r') || codePoint == U'\u0085';
}

}  // namespace

bool isBlankText(std::string_view text) { return Foundation::Unicode::trimmed(text, isWhiteSpaceOrNewline).empty(); }

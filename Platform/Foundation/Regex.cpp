/*
 * Wraps ICU regular expressions for UTF-8 text. compile converts the pattern to ICU's UTF-16
 * string and keeps the compiled pattern behind a shared_ptr, so copies of a Regex share one
 * pattern. Each call to search or replaceAll converts its subject, makes its own matcher, and
 * drops it on return, so calls share no match state.
 */
#include "Platform/Foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace Foundation {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher) throw std::runtime_error("ICU could not start a regular-expression match");
  return matcher;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, Options options, std::string* error) {
  std::uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  // Flags are 0 unless the options ask for case-insensitive matching.
  std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(fromUtf8(pattern), flags, where, status));
  if (U_FAILURE(status) || !compiled) {
    // The message combines ICU's error name with the offset recorded in the parse error, which
    // counts UTF-16 units of the converted pattern.
    if (error)
      *error = std::string(u_errorName(status)) + " at offset " + std::to_string(where.offset) + " of the pattern";
    return std::nullopt;
  }
  return Regex(std::move(compiled));
}

bool Regex::search(std::string_view text) const {
  // The matcher keeps a reference to the subject: it must outlive the match.
  icu::UnicodeString subject = fromUtf8(text);
  auto matcher = makeMatcher(*pattern_, subject);
  UErrorCode status = U_ZERO_ERROR;
  // The search starts at the subject's first unit. An ICU failure is reported as no match rather
  // than thrown.
  bool found = matcher->find(0, status);
  return U_SUCCESS(status) && found;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  icu::UnicodeString subject = fromUtf8(text);
  auto matcher = makeMatcher(*pattern_, subject);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString replaced = matcher->replaceAll(fromUtf8(replacement), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU could not replace: ") + u_errorName(status));
  std::string out;
  // The replaced UTF-16 text is converted back to UTF-8 for the caller.
  replaced.toUTF8String(out);
  return out;
}

}  // namespace Foundation

/*
 * Turns tokenizer.json pattern objects into Pattern objects and implements replacement in terms of
 * any pattern's matches. Regular expressions go first to WordPattern, which recognizes known
 * expressions, and otherwise to ICU. replaceAll depends on findMatches giving ordered,
 * non-overlapping matches.
 */
#include "Runtime/Tokenizers/Patterns/Pattern.h"

#include "Runtime/Tokenizers/Detail/JsonFields.h"
#include "Runtime/Tokenizers/Patterns/IcuRegexPattern.h"
#include "Runtime/Tokenizers/Patterns/LiteralPattern.h"
#include "Runtime/Tokenizers/Patterns/WordPattern.h"

namespace Tokenizers {

std::unique_ptr<Pattern> makeRegexPattern(std::string_view expression, std::string_view context) {
  // The comparison is exact, so an expression equivalent to a recognized one but written
  // differently still goes to ICU.
  if (auto handWritten = WordPattern::recognize(expression)) return handWritten;
  return std::make_unique<IcuRegexPattern>(expression, context);
}

std::unique_ptr<Pattern> makePattern(const Foundation::JsonValue& json, std::string_view context) {
  JsonFields::object(json, context);
  // "String" is checked first, so an object that has both keys is treated as a literal.
  if (json.find("String")) return std::make_unique<LiteralPattern>(JsonFields::string(json, "String", context));
  if (json.find("Regex")) return makeRegexPattern(JsonFields::string(json, "Regex", context), context);
  JsonFields::fail(context, "a pattern is {\"String\": …} or {\"Regex\": …}");
}

}  // namespace Tokenizers

namespace Tokenizers {

std::string replaceAll(std::string_view text, const Pattern& pattern, std::string_view content) {
  std::vector<Match> matches;
  pattern.findMatches(text, matches);
  if (matches.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  // `copied` marks the end of the last match. For example, "a-b" with pattern "-" and content "+"
  // copies "a", appends "+", and then the tail "b".
  for (const Match& match : matches) {
    out.append(text.substr(copied, match.begin - copied));
    out.append(content);
    copied = match.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace Tokenizers

// Regex: a compiled regular expression in ICU syntax over UTF-8 text, for searching and for
// replacing every match. A compiled expression is immutable; any thread may use it, also
// several at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace Foundation {

class Regex {
 public:
  struct Options {
    bool caseInsensitive = false;
  };

  // Compiles `pattern`; on a syntax error gives nothing and, when `error` is given, stores ICU's
  // description with the offset of the fault there.
  static std::optional<Regex> compile(std::string_view pattern, Options options, std::string* error = nullptr);
  static std::optional<Regex> compile(std::string_view pattern) { return compile(pattern, Options{}); }

  // True when the expression matches somewhere in `text` (anchors refer to the whole text).
  bool search(std::string_view text) const;

  // `text` with every non-overlapping match replaced by `replacement`, in which "$n" stands
  // for capture group n and "\" escapes the next character.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  explicit Regex(std::shared_ptr<const icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}

  std::shared_ptr<const icu::RegexPattern> pattern_;
};

}  // namespace Foundation

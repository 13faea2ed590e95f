/*
 * Turns template source into a flat vector of Tokens that ends with an End token. The source is
 * first normalised; then lexData alternates between text and tags. It finds the next "{{", "{%" or
 * "{#" and emits the text before it, trimmed by the tag's markers and the lstrip rule. It then
 * hands the tag to lexComment, lexRaw or lexTag, and lexTag splits the inside with lexNumber,
 * lexString and lexOperator. Every tag ends in finishTag, which sets pos_ and lineStarting_, the
 * state emitText reads for the next text.
 */
#include "Runtime/Templates/Detail/Lexer.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Templates/Detail/Unicode.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

// Names are ASCII only: a letter or underscore, then letters, digits or underscores. Any other
// byte in a tag that is not a digit or quote falls to lexOperator.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "\r\n" and "\r" become "\n"; one newline at the very end goes.
std::string normalizeNewlines(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      // A "\r\n" pair is taken as one break, so "a\r\nb\r" becomes "a\nb\n" here and "a\nb" after
      // the trailing newline is dropped.
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += source[i];
    }
  }
  // Only one newline goes: "x\n\n" keeps one.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class Lexer {
 public:
  // All offsets, tokens and error positions refer to this normalised copy, not to the caller's
  // text. lineStarts_ holds each line's first byte offset in ascending order, starting with 0.
  explicit Lexer(std::string_view source) : source_(normalizeNewlines(source)) {
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < source_.size(); ++i)
      if (source_[i] == '\n') lineStarts_.push_back(i + 1);
  }

  // The tokens are moved out, so each Lexer is run once. The final End token sits at the end
  // offset.
  std::vector<Token> run() {
    while (pos_ < source_.size()) lexData();
    emit(TokenType::End, "", source_.size());
    return std::move(tokens_);
  }

 private:
  [[noreturn]] void fail(std::size_t offset, const std::string& message) const {
    const auto [line, column] = position(offset);
    throw TemplateError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message);
  }

  std::pair<int, int> position(std::size_t offset) const {
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - 1;
    const auto lineStart = *it;
    const int column = static_cast<int>(Unicode::length(std::string_view(source_).substr(lineStart, offset - lineStart))) + 1;
    return {static_cast<int>(it - lineStarts_.begin()) + 1, column};
  }

  void emit(TokenType type, std::string text, std::size_t offset) {
    const auto [line, column] = position(offset);
    tokens_.push_back(Token{type, std::move(text), line, column});
  }

  bool at(std::size_t offset, std::string_view text) const { return source_.compare(offset, text.size(), text) == 0; }

  // Skips white space (as the reference's \s) from `offset`; returns the new offset.
  std::size_t skipSpace(std::size_t offset) const {
    while (offset < source_.size()) {
      const unsigned char c = static_cast<unsigned char>(source_[offset]);
      // ASCII bytes are tested directly. A non-ASCII lead byte is grouped with its continuation
      // bytes, and the group is skipped only when it decodes to exactly one white space code
      // point.
      if (c < 0x80) {
        if (!Unicode::isSpace(c)) break;
        ++offset;
        continue;
      }
      std::size_t next = offset + 1;
      while (next < source_.size() && (static_cast<unsigned char>(source_[next]) & 0xC0) == 0x80) ++next;
      const auto decoded = Unicode::decode(std::string_view(source_).substr(offset, next - offset));
      if (decoded.size() != 1 || !Unicode::isSpace(decoded[0])) break;
      offset = next;
    }
    return offset;
  }

  // After a tag's closing delimiter at `end`: "-" strips all following white space, trim_blocks
  // drops one newline after block and comment tags.
  void finishTag(std::size_t end, char modifier, bool trimNewline) {
    if (modifier == '-') {
      pos_ = skipSpace(end);
    } else if (modifier != '+' && trimNewline && end < source_.size() && source_[end] == '\n') {
      pos_ = end + 1;
    } else {
      pos_ = end;
    }
    // True only when this tag's end consumed a newline, through "-" or trim_blocks. emitText can
    // then treat the next text as starting a line even though that text holds no newline.
    lineStarting_ = pos_ > 0 && source_[pos_ - 1] == '\n' && pos_ != end;
  }

  // Text before a tag opening at `tagPos` with `modifier`; `lstrip` is true for block and comment tags.
  void emitText(std::size_t tagPos, char modifier, bool lstrip) {
    std::string_view text = std::string_view(source_).substr(pos_, tagPos - pos_);
    if (modifier == '-') {
      text = Unicode::strip(text, nullptr, Unicode::Side::Right);
    } else if (modifier != '+' && lstrip) {
      // lstrip_blocks: the text's last line is dropped when it is only spaces and tabs and truly
      // begins a line, shown by a newline in the text or by lineStarting_. For example, "abc\n   "
      // before "{% if %}" becomes "abc\n".
      const auto lineStart = text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1;
      if ((lineStart > 0 || lineStarting_) &&
          text.find_first_not_of(" \t", lineStart) == std::string_view::npos) {
        text = text.substr(0, lineStart);
      }
    }
    // Empty text makes no token. Its offset is pos_, so this must run before pos_ moves past the
    // tag.
    if (!text.empty()) emit(TokenType::Data, std::string(text), pos_);
  }

  void lexData() {
    std::size_t tagPos = pos_;
    while (true) {
      // A "{" not followed by "{", "%" or "#" is plain text, and the search goes on after it. A
      // "{" as the last character also counts as text.
      tagPos = source_.find('{', tagPos);
      if (tagPos == std::string::npos || tagPos + 1 >= source_.size()) {
        emit(TokenType::Data, source_.substr(pos_), pos_);
        pos_ = source_.size();
        return;
      }
      const char kind = source_[tagPos + 1];
      if (kind == '{' || kind == '%' || kind == '#') break;
      ++tagPos;
    }
    const char kind = source_[tagPos + 1];
    std::size_t inner = tagPos + 2;
    // An opening marker is the character right after the delimiter, as in "{%-" or "{{+".
    const char modifier = inner < source_.size() && (source_[inner] == '-' || source_[inner] == '+') ? source_[inner] : '\0';
    if (modifier) ++inner;
    emitText(tagPos, modifier, kind != '{');
    if (kind == '#') {
      lexComment(tagPos, inner);
    } else if (kind == '%' && lexRaw(tagPos, inner)) {
      return;
    } else {
      emit(kind == '{' ? TokenType::VariableBegin : TokenType::BlockBegin, "", tagPos);
      pos_ = inner;
      lexTag(kind == '{' ? '}' : '%', tagPos);
    }
  }

  void lexComment(std::size_t tagPos, std::size_t inner) {
    const auto end = source_.find("#}", inner);
    if (end == std::string::npos) fail(tagPos, "Missing end of comment tag");
    // The closing marker is the character before "#}", unless that character is the opening marker
    // itself, as in "{#-#}" where end equals inner.
    const char modifier = end > inner && (source_[end - 1] == '-' || source_[end - 1] == '+') ? source_[end - 1] : '\0';
    finishTag(end + 2, modifier, true);
  }

  // Reads the words of a block tag from `offset` when they are exactly `word` and the tag's end;
  // returns the offset after the tag (and its end modifier) or npos.
  std::size_t matchSimpleTag(std::size_t offset, std::string_view word, char* endModifier) const {
    offset = skipSpace(offset);
    // The word must not run on into a name, so "rawx" does not match "raw".
    if (!at(offset, word) || (offset + word.size() < source_.size() && isNameChar(source_[offset + word.size()])))
      return std::string::npos;
    offset = skipSpace(offset + word.size());
    *endModifier = '\0';
    if (offset < source_.size() && (source_[offset] == '-' || source_[offset] == '+')) *endModifier = source_[offset++];
    if (!at(offset, "%}")) return std::string::npos;
    return offset + 2;
  }

  bool lexRaw(std::size_t tagPos, std::size_t inner) {
    char endModifier = '\0';
    const auto bodyStart = matchSimpleTag(inner, "raw", &endModifier);
    // The opening raw tag takes "-" but not "+" before its end, and keeps the newline after it.
    if (bodyStart == std::string::npos || endModifier == '+') return false;
    // Passing false keeps the newline after the opening raw tag.
    finishTag(bodyStart, endModifier, false);
    // Each "{%" that does not open an endraw tag is part of the body, and the search resumes one
    // byte later.
    for (std::size_t search = pos_;; ++search) {
      search = source_.find("{%", search);
      if (search == std::string::npos) fail(tagPos, "Missing end of raw directive");
      std::size_t endInner = search + 2;
      const char modifier = endInner < source_.size() && (source_[endInner] == '-' || source_[endInner] == '+') ? source_[endInner] : '\0';
      if (modifier) ++endInner;
      char closeModifier = '\0';
      const auto after = matchSimpleTag(endInner, "endraw", &closeModifier);
      if (after == std::string::npos) continue;
      // The body is emitted as Data up to the endraw tag, trimmed by that tag's own markers and by
      // the lstrip rule.
      emitText(search, modifier, true);
      finishTag(after, closeModifier, true);
      return true;
    }
  }

  void lexTag(char closer, std::size_t tagPos) {
    // Holds the expected closers of open brackets. The tag's closer is recognised only while this
    // is empty, so in "{{ {'a':1}}}" the first "}" closes the dict and the last two close the tag.
    std::vector<char> brackets;
    while (true) {
      pos_ = skipSpace(pos_);
      if (pos_ >= source_.size()) fail(tagPos, closer == '}' ? "unexpected end of template, expected '}}'" : "unexpected end of template, expected '%}'");
      const char c = source_[pos_];
      if (brackets.empty()) {
        // "+" is a marker only in block tags; in a variable tag it stays an operator. "-" counts
        // only when the closer follows it, so "a - b" stays a subtraction.
        const char modifier = c == '-' || (c == '+' && closer == '%') ? c : '\0';
        const std::size_t closeAt = pos_ + (modifier ? 1 : 0);
        if (source_[closeAt] == closer && closeAt + 1 < source_.size() && source_[closeAt + 1] == '}' ) {
          emit(closer == '}' ? TokenType::VariableEnd : TokenType::BlockEnd, "", pos_);
          finishTag(closeAt + 2, modifier, closer == '%');
          return;
        }
      }
      if (isNameStart(c)) {
        const auto start = pos_;
        while (pos_ < source_.size() && isNameChar(source_[pos_])) ++pos_;
        emit(TokenType::Name, source_.substr(start, pos_ - start), start);
      } else if (isDigit(c)) {
        lexNumber();
      } else if (c == '\'' || c == '"') {
        lexString();
      } else {
        lexOperator(brackets);
      }
    }
  }

  void lexNumber() {
    const auto start = pos_;
    // A number right after "." is an attribute or index step. In "a.1.2" the "1" and "2" become
    // two Integer tokens, not the float 1.2.
    const bool afterDot = start > 0 && source_[start - 1] == '.';
    auto digits = [&](std::size_t from) {
      std::size_t i = from;
      // digits returns `from` unchanged when no digit starts there. An underscore is taken only
      // between digits, so "1_000" is read whole and "1__0" stops after the 1.
      if (i >= source_.size() || !isDigit(source_[i])) return from;
      while (i < source_.size() && (isDigit(source_[i]) || (source_[i] == '_' && i + 1 < source_.size() && isDigit(source_[i + 1])))) ++i;
      return i;
    };
    // Prefixed forms such as "0x1F" take every following hex digit or underscore. The whole run,
    // prefix included, is emitted as one Integer token without conversion.
    if (source_[start] == '0' && start + 1 < source_.size() && std::strchr("bBoOxX", source_[start + 1])) {
      std::size_t i = start + 2;
      while (i < source_.size() && (std::isxdigit(static_cast<unsigned char>(source_[i])) || source_[i] == '_')) ++i;
      emit(TokenType::Integer, source_.substr(start, i - start), start);
      pos_ = i;
      return;
    }
    std::size_t end = digits(start);
    bool isFloat = false;
    if (!afterDot) {
      // A fraction needs a digit after the dot: "1." lexes as Integer 1 followed by the operator
      // ".".
      if (end < source_.size() && source_[end] == '.' && digits(end + 1) != end + 1) {
        end = digits(end + 1);
        isFloat = true;
      }
      if (end < source_.size() && (source_[end] == 'e' || source_[end] == 'E')) {
        std::size_t expStart = end + 1;
        if (expStart < source_.size() && (source_[expStart] == '+' || source_[expStart] == '-')) ++expStart;
        const auto expEnd = digits(expStart);
        // An "e" without exponent digits stays outside the number: "1e" gives Integer 1 followed
        // by Name "e".
        if (expEnd != expStart) {
          end = expEnd;
          isFloat = true;
        }
      }
    }
    std::string text;
    for (char ch : std::string_view(source_).substr(start, end - start))
      if (ch != '_') text += ch;
    emit(isFloat ? TokenType::Float : TokenType::Integer, std::move(text), start);
    pos_ = end;
  }

  void lexString() {
    const auto start = pos_;
    const char quote = source_[pos_++];
    std::string value;
    while (true) {
      // An unterminated literal, or one ending in a lone backslash, fails at the literal's start.
      if (pos_ >= source_.size()) fail(start, std::string("unexpected char '") + quote + "'");
      const char c = source_[pos_];
      if (c == quote) {
        ++pos_;
        break;
      }
      if (c != '\\') {
        value += c;
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= source_.size()) fail(start, std::string("unexpected char '") + quote + "'");
      pos_ = decodeEscape(pos_ + 1, value, start);
    }
    emit(TokenType::String, std::move(value), start);
  }

  // The value of `width` hex digits at `offset`, inside the string literal at `literalStart`.
  char32_t readHex(std::size_t offset, std::size_t width, std::size_t literalStart) const {
    char32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const char h = offset + i < source_.size() ? source_[offset + i] : '\0';
      if (!std::isxdigit(static_cast<unsigned char>(h))) fail(literalStart, "truncated escape in string");
      // Letters are lowered with | 0x20 before 'a' is subtracted. The digits "41" give 4 * 16 + 1
      // = 65.
      value = value * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    return value;
  }

  // Decodes the escape whose letter is at `offset` into `out`; returns the offset after it.
  std::size_t decodeEscape(std::size_t offset, std::string& out, std::size_t literalStart) {
    const char c = source_[offset];
    switch (c) {
      // A backslash before a newline continues the string and adds nothing.
      case '\n': return offset + 1;
      case '\\': out += '\\'; return offset + 1;
      case '\'': out += '\''; return offset + 1;
      case '"': out += '"'; return offset + 1;
      case 'a': out += '\a'; return offset + 1;
      case 'b': out += '\b'; return offset + 1;
      case 'f': out += '\f'; return offset + 1;
      case 'n': out += '\n'; return offset + 1;
      case 'r': out += '\r'; return offset + 1;
      case 't': out += '\t'; return offset + 1;
      case 'v': out += '\v'; return offset + 1;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t width = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        char32_t codePoint = readHex(offset + 1, width, literalStart);
        std::size_t end = offset + 1 + width;
        if (c == 'u' && codePoint >= 0xD800 && codePoint < 0xDC00 && at(end, "\\u")) {
          // A surrogate pair spelled as two escapes stands for one character.
          const char32_t low = readHex(end + 2, 4, literalStart);
          if (low >= 0xDC00 && low < 0xE000) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            end += 6;
          }
        }
        // Lone surrogates are rejected, as are values past 0x10FFFF, which only \U can spell.
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000)) fail(literalStart, "invalid escape in string");
        Unicode::appendUtf8(out, codePoint);
        return end;
      }
      default:
        if (c >= '0' && c <= '7') {
          char32_t codePoint = 0;
          std::size_t i = offset;
          while (i < offset + 3 && i < source_.size() && source_[i] >= '0' && source_[i] <= '7') codePoint = codePoint * 8 + static_cast<char32_t>(source_[i++] - '0');
          Unicode::appendUtf8(out, codePoint);
          return i;
        }
        // Any other escape keeps its backslash and returns the letter's own offset, so "\q" yields
        // "\q".
        out += '\\';
        return offset;
    }
  }

  void lexOperator(std::vector<char>& brackets) {
    // Two-character operators are tried first so that "**" is one token, not two "*".
    static constexpr std::string_view kDouble[] = {"//", "**", "==", "!=", ">=", "<="};
    for (auto op : kDouble) {
      if (at(pos_, op)) {
        emit(TokenType::Operator, std::string(op), pos_);
        pos_ += 2;
        return;
      }
    }
    const char c = source_[pos_];
    if (!std::strchr("+-/*%~[](){}><=.:|,;", c)) fail(pos_, std::string("unexpected char '") + c + "'");
    if (c == '(' || c == '[' || c == '{') {
      // Openers push the closer they expect. A closer must match the top of the stack, or the tag
      // fails.
      brackets.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
    } else if (c == ')' || c == ']' || c == '}') {
      if (brackets.empty() || brackets.back() != c) fail(pos_, std::string("unexpected '") + c + "'");
      brackets.pop_back();
    }
    emit(TokenType::Operator, std::string(1, c), pos_);
    ++pos_;
  }

  std::string source_;
  std::vector<std::size_t> lineStarts_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  // Starts true so that lstrip_blocks applies to a tag on the template's first line.
  bool lineStarting_ = true;
};

}  // namespace

// Each call builds a new Lexer, so no state carries from one source to the next.
std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

}  // namespace Templates

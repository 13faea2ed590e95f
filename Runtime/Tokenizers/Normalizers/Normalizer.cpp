/*
 * Builds the normalizer that a tokenizer.json "normalizer" object describes and defines the simple
 * kinds of normalizer. makeNormalizer picks a class by the "type" field and reads that kind's
 * fields. For "Sequence" it calls itself on each child. Every normalizer rewrites the same string
 * in place. In a sequence each step sees the output of the step before it, so the order in the
 * file is the order applied.
 */
#include "Runtime/Tokenizers/Normalizers/Normalizer.h"

#include "Runtime/Tokenizers/Detail/JsonFields.h"
#include "Runtime/Tokenizers/Normalizers/UnicodeFormNormalizer.h"
#include "Runtime/Tokenizers/Patterns/Pattern.h"
#include "Runtime/Tokenizers/Text/CharacterClass.h"
#include "Runtime/Tokenizers/Text/Utf8.h"

#include <unicode/ustring.h>

#include <vector>

namespace Tokenizers {
namespace {

constexpr std::string_view kContext = "tokenizer.json normalizer";

// Runs its steps in list order. An empty list leaves the text unchanged.
class SequenceNormalizer final : public Normalizer {
 public:
  explicit SequenceNormalizer(std::vector<std::unique_ptr<Normalizer>> steps) : steps_(std::move(steps)) {}
  void normalize(std::string& text) const override {
    for (const auto& step : steps_) step->normalize(text);
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

// Puts a prefix before any text that is not empty.
class PrependNormalizer final : public Normalizer {
 public:
  explicit PrependNormalizer(std::string prefix) : prefix_(std::move(prefix)) {}
  void normalize(std::string& text) const override {
    if (!text.empty()) text.insert(0, prefix_);
  }

 private:
  std::string prefix_;
};

class ReplaceNormalizer final : public Normalizer {
 public:
  ReplaceNormalizer(std::unique_ptr<Pattern> pattern, std::string content)
      : pattern_(std::move(pattern)), content_(std::move(content)) {}
  // All matches are found in the original text before anything is replaced, so inserted content is
  // never searched again. For example, pattern "a" with content "aa" turns "aa" into "aaaa" and
  // stops there.
  void normalize(std::string& text) const override { text = replaceAll(text, *pattern_, content_); }

 private:
  std::unique_ptr<Pattern> pattern_;
  std::string content_;
};

// Removes white space from the start and/or the end.
class StripNormalizer final : public Normalizer {
 public:
  StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
  void normalize(std::string& text) const override {
    // The half-open byte range [begin, end) is what is kept. Both bounds only ever move to
    // character boundaries.
    std::size_t begin = 0, end = text.size();
    if (left_) {
      while (begin < end) {
        std::size_t next = begin;
        if (!CharacterClass::isWhiteSpace(Utf8::decodeNext(text, next))) break;
        begin = next;
      }
    }
    if (right_) {
      // The `end > begin` guard stops the right scan at what the left scan kept. Text that is all
      // white space ends up empty.
      while (end > begin) {
        // To find where the last character starts, step back over UTF-8 continuation bytes
        // (10xxxxxx). For a two-byte character ending at end = 5, start goes from 4 back to 3.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        if (!CharacterClass::isWhiteSpace(Utf8::decodeNext(text, next))) break;
        end = start;
      }
    }
    text = text.substr(begin, end - begin);
  }

 private:
  bool left_, right_;
};

// Full lower-case mapping of each character on its own, without locale or context.
class LowercaseNormalizer final : public Normalizer {
 public:
  // ASCII goes through a fast path. Every other character goes to ICU's lower-case mapping with
  // the root locale "", one character at a time. A full mapping may give several code points;
  // U+0130, for example, becomes i followed by U+0307.
  void normalize(std::string& text) const override {
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
      const char32_t c = Utf8::decodeNext(text, position);
      if (c < 128) {
        // Adding 32 maps 'A' (65) to 'a' (97); every other ASCII character is copied as it is.
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        continue;
      }
      UChar source[2], lowered[8];
      int32_t sourceLength = 0;
      // A code point needs at most two UTF-16 units (a surrogate pair), so `source` holds two.
      U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(c));
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = u_strToLower(lowered, 8, source, sourceLength, "", &status);
      // If ICU fails, for instance because the result would not fit in 8 units, the character is
      // kept unchanged rather than dropped.
      if (U_FAILURE(status)) {
        Utf8::append(out, c);
        continue;
      }
      // U16_NEXT joins surrogate pairs back into code points so each can be appended as UTF-8.
      for (int32_t i = 0; i < length;) {
        UChar32 mapped;
        U16_NEXT(lowered, i, length, mapped);
        Utf8::append(out, static_cast<char32_t>(mapped));
      }
    }
    text = std::move(out);
  }
};

}  // namespace

// JSON null gives a null pointer, which means no normalization. Any other value must be an object
// with a string "type".
std::unique_ptr<Normalizer> makeNormalizer(const Foundation::JsonValue& json) {
  if (json.isNull()) return nullptr;
  JsonFields::object(json, kContext);
  const std::string type = JsonFields::string(json, "type", kContext);
  if (type == "Sequence") {
    std::vector<std::unique_ptr<Normalizer>> steps;
    for (const auto& step : JsonFields::array(json, "normalizers", kContext))
      if (auto normalizer = makeNormalizer(step)) steps.push_back(std::move(normalizer));
    return std::make_unique<SequenceNormalizer>(std::move(steps));
  }
  if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD")
    return std::make_unique<UnicodeFormNormalizer>(type);
  if (type == "Prepend") return std::make_unique<PrependNormalizer>(JsonFields::string(json, "prepend", kContext));
  if (type == "Replace")
    return std::make_unique<ReplaceNormalizer>(makePattern(JsonFields::required(json, "pattern", kContext), kContext),
                                               JsonFields::string(json, "content", kContext));
  if (type == "Strip")
    return std::make_unique<StripNormalizer>(JsonFields::boolean(json, "strip_left", true, kContext),
                                             JsonFields::boolean(json, "strip_right", true, kContext));
  if (type == "Lowercase") return std::make_unique<LowercaseNormalizer>();
  // Any "type" not handled above, including a misspelt one, is rejected.
  throw UnsupportedTokenizerError("unsupported normalizer \"" + type + "\"");
}

}  // namespace Tokenizers

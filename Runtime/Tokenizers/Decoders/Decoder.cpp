/*
 * Builds the decoders described by tokenizer.json and implements each kind as an in-place rewrite
 * of the list of token strings. makeDecoder dispatches on "type" and recurses for Sequence, which
 * runs its steps in order on the same list. ByteLevel and Fuse collapse the list to one string, so
 * any later step sees a single token. An unknown type throws UnsupportedTokenizerError. Malformed
 * fields throw from JsonFields.
 */
#include "Runtime/Tokenizers/Decoders/Decoder.h"

#include "Runtime/Tokenizers/Detail/JsonFields.h"
#include "Runtime/Tokenizers/Patterns/Pattern.h"
#include "Runtime/Tokenizers/Text/ByteLevelAlphabet.h"
#include "Runtime/Tokenizers/Text/Utf8.h"

#include <numeric>

namespace Tokenizers {
namespace {

// Prefix of every error message raised while reading a decoder.
constexpr std::string_view kContext = "tokenizer.json decoder";

// Each step receives the list exactly as the previous step left it. With no steps the tokens are
// left untouched.
class SequenceDecoder final : public Decoder {
 public:
  explicit SequenceDecoder(std::vector<std::unique_ptr<Decoder>> steps) : steps_(std::move(steps)) {}
  void decodeChain(std::vector<std::string>& tokens) const override {
    for (const auto& step : steps_) step->decodeChain(tokens);
  }

 private:
  std::vector<std::unique_ptr<Decoder>> steps_;
};

// Byte-level tokens back to bytes, all tokens as one text; a token with a character outside the
// byte-level alphabet stands for its own UTF-8. Incomplete UTF-8 becomes U+FFFD.
class ByteLevelDecoder final : public Decoder {
 public:
  void decodeChain(std::vector<std::string>& tokens) const override {
    std::string bytes;
    for (const std::string& token : tokens) {
      // Remembers where this token's bytes begin, so a token that fails to map can be undone as a
      // whole.
      const std::size_t start = bytes.size();
      for (std::size_t position = 0; position < token.size();) {
        const auto byte = ByteLevelAlphabet::byteOf(Utf8::decodeNext(token, position));
        if (!byte) {
          // Drops whatever part of this token was already turned into bytes and appends the
          // token's text unchanged.
          bytes.resize(start);
          bytes.append(token);
          break;
        }
        bytes.push_back(static_cast<char>(*byte));
      }
    }
    // Repairs UTF-8 once, over all tokens joined. A character whose bytes are split across tokens
    // is therefore rebuilt before any lossy replacement happens.
    tokens.assign(1, Utf8::toValidLossy(bytes));
  }
};

// "<0xXX>" tokens back to their bytes; a run of them that is not valid UTF-8 becomes one U+FFFD
// per byte.
class ByteFallbackDecoder final : public Decoder {
 public:
  void decodeChain(std::vector<std::string>& tokens) const override {
    std::vector<std::string> out;
    std::string pendingBytes;
    // A run of byte tokens that forms valid UTF-8 stays one string. Otherwise each byte becomes
    // its own U+FFFD: a lone "<0xFF>" gives one replacement, and three stray bytes give three.
    const auto flush = [&] {
      if (pendingBytes.empty()) return;
      if (Utf8::isValid(pendingBytes)) {
        out.push_back(pendingBytes);
      } else {
        for (std::size_t i = 0; i < pendingBytes.size(); ++i) out.emplace_back(Utf8::kReplacementText);
      }
      pendingBytes.clear();
    };
    for (std::string& token : tokens) {
      if (const auto byte = byteOf(token)) {
        pendingBytes.push_back(static_cast<char>(*byte));
        continue;
      }
      flush();
      out.push_back(std::move(token));
    }
    flush();
    tokens = std::move(out);
  }

 private:
  // Accepts exactly six characters: "<0x", two hex digits in either case, and ">". For example,
  // "<0x4f>" gives 4 * 16 + 15 = 79. Anything else is not a byte token.
  static std::optional<unsigned char> byteOf(const std::string& token) {
    if (token.size() != 6 || !token.starts_with("<0x") || token[5] != '>') return std::nullopt;
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = hex(token[3]), low = hex(token[4]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
  }
};

class FuseDecoder final : public Decoder {
 public:
  void decodeChain(std::vector<std::string>& tokens) const override {
    // Joins every token into one string. An empty list becomes a list with one empty string.
    tokens.assign(1, std::accumulate(tokens.begin(), tokens.end(), std::string()));
  }
};

class ReplaceDecoder final : public Decoder {
 public:
  ReplaceDecoder(std::unique_ptr<Pattern> pattern, std::string content)
      : pattern_(std::move(pattern)), content_(std::move(content)) {}
  void decodeChain(std::vector<std::string>& tokens) const override {
    // Each token is rewritten on its own, so a pattern match never spans two tokens.
    for (std::string& token : tokens) token = replaceAll(token, *pattern_, content_);
  }

 private:
  std::unique_ptr<Pattern> pattern_;
  std::string content_;
};

// Removes up to `start` leading and `stop` trailing copies of one character from each token.
class StripDecoder final : public Decoder {
 public:
  StripDecoder(std::string character, std::size_t start, std::size_t stop)
      : character_(std::move(character)), start_(start), stop_(stop) {}
  void decodeChain(std::vector<std::string>& tokens) const override {
    // An empty character strips nothing.
    if (character_.empty()) return;
    for (std::string& token : tokens) {
      std::size_t begin = 0, end = token.size();
      // Advances past at most start_ leading copies, stopping at the first position that does not
      // begin with the character.
      for (std::size_t i = 0; i < start_ && std::string_view(token).substr(begin).starts_with(character_); ++i)
        begin += character_.size();
      // The size check keeps the end from moving back past begin. For "_" with start 1 and stop 1,
      // begin becomes 1. Then end - begin is 0, so the trailing copy is not counted a second time,
      // and the result is empty.
      for (std::size_t i = 0; i < stop_ && end - begin >= character_.size() &&
                              std::string_view(token).substr(0, end).ends_with(character_); ++i)
        end -= character_.size();
      token = token.substr(begin, end - begin);
    }
  }

 private:
  std::string character_;
  std::size_t start_, stop_;
};

// The replacement character back to spaces; in the first token it is dropped unless the
// pre-tokenizer never adds one.
class MetaspaceDecoder final : public Decoder {
 public:
  MetaspaceDecoder(std::string replacement, bool dropInFirstToken)
      : replacement_(std::move(replacement)), dropInFirstToken_(dropInFirstToken) {}
  void decodeChain(std::vector<std::string>& tokens) const override {
    // An empty replacement leaves every token unchanged.
    if (replacement_.empty()) return;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::string out;
      const std::string& token = tokens[i];
      for (std::size_t at = 0; at < token.size();) {
        if (std::string_view(token).substr(at).starts_with(replacement_)) {
          // With replacement "#" and dropInFirstToken_ set, tokens "#a" and "#b" become "a" and "
          // b". With the flag clear, they become " a" and " b".
          if (i != 0 || !dropInFirstToken_) out.push_back(' ');
          at += replacement_.size();
        } else {
          // Other bytes are copied one at a time, so the replacement is matched at every byte
          // offset.
          out.push_back(token[at++]);
        }
      }
      tokens[i] = std::move(out);
    }
  }

 private:
  std::string replacement_;
  bool dropInFirstToken_;
};

// Reads a required Strip count, an integer from 0 to 1 << 20 (1048576) inclusive.
std::size_t count(const Foundation::JsonValue& json, std::string_view key) {
  return static_cast<std::size_t>(JsonFields::integer(JsonFields::required(json, key, kContext), 0, 1 << 20, kContext));
}

}  // namespace

std::unique_ptr<Decoder> makeDecoder(const Foundation::JsonValue& json) {
  // JSON null means no decoder. A Sequence leaves such steps out.
  if (json.isNull()) return nullptr;
  // Called only for its check: the result is discarded, and a non-object throws.
  JsonFields::object(json, kContext);
  const std::string type = JsonFields::string(json, "type", kContext);
  if (type == "Sequence") {
    std::vector<std::unique_ptr<Decoder>> steps;
    for (const auto& step : JsonFields::array(json, "decoders", kContext))
      if (auto decoder = makeDecoder(step)) steps.push_back(std::move(decoder));
    return std::make_unique<SequenceDecoder>(std::move(steps));
  }
  if (type == "ByteLevel") return std::make_unique<ByteLevelDecoder>();
  if (type == "ByteFallback") return std::make_unique<ByteFallbackDecoder>();
  if (type == "Fuse") return std::make_unique<FuseDecoder>();
  if (type == "Replace")
    return std::make_unique<ReplaceDecoder>(makePattern(JsonFields::required(json, "pattern", kContext), kContext),
                                            JsonFields::string(json, "content", kContext));
  if (type == "Strip")
    return std::make_unique<StripDecoder>(JsonFields::string(json, "content", kContext), count(json, "start"), count(json, "stop"));
  if (type == "Metaspace") {
    const auto scheme = JsonFields::optionalString(json, "prepend_scheme", kContext);
    // prepend_scheme wins when present. Otherwise add_prefix_space applies, and it defaults to
    // true. Any scheme except "never", for example "first", removes the replacement in the first
    // token.
    const bool prepends = scheme ? *scheme != "never" : JsonFields::boolean(json, "add_prefix_space", true, kContext);
    return std::make_unique<MetaspaceDecoder>(JsonFields::string(json, "replacement", kContext), prepends);
  }
  throw UnsupportedTokenizerError("unsupported decoder \"" + type + "\"");
}

}  // namespace Tokenizers

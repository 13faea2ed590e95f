// Fuzzes tokenizer.json loading and encoding. The first byte picks the target:
//   0: the rest is a tokenizer.json; when it loads, a fixed text is encoded and decoded with it;
//   1, 2: the rest is text for a small byte-level (1) or SentencePiece-style (2) tokenizer, which
//         encodes it, decodes the ids, and decodes the bytes read as ids.
#include "Runtime/Tokenizers/Tokenizer.h"
#include "Runtime/Tokenizers/TokenizerError.h"
#include "fuzz/Tokenizers/SmallTokenizers.h"

#include <cstring>

namespace {

void exercise(const Tokenizers::Tokenizer& tokenizer, std::string_view text) {
  for (const bool special : {true, false}) {
    const auto ids = tokenizer.encode(text, special);
    tokenizer.decode(ids, !special);
  }
  std::vector<std::int32_t> raw(text.size() / sizeof(std::int32_t));
  if (!raw.empty()) std::memcpy(raw.data(), text.data(), raw.size() * sizeof(std::int32_t));
  tokenizer.decode(raw, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 3 == 0) {
    try {
      const auto tokenizer = Tokenizers::Tokenizer::fromJson(input);
      exercise(*tokenizer, "ab <s> c\xC3\xA9 12 \xF0\x9F\x98\x80");
    } catch (const Tokenizers::TokenizerError&) {
    }
    return 0;
  }
  static const auto byteLevel = Tokenizers::Tokenizer::fromJson(SmallTokenizers::kByteLevel);
  static const auto sentencePiece = Tokenizers::Tokenizer::fromJson(SmallTokenizers::kSentencePiece);
  exercise(data[0] % 3 == 1 ? *byteLevel : *sentencePiece, input);
  return 0;
}

// Internal to Runtime/Tokenizers: the pre-tokenizers, the second step of the pipeline. They cut
// normalized text into the pieces that the model encodes one by one, and may rewrite the pieces
// (byte-level alphabet, metaspace). Each is immutable once made and may run on several threads at
// once.
#pragma once

#include "Platform/Foundation/JsonValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tokenizers {

// Normalized text and the pieces it is cut into so far.
struct PreTokenizedText {
  struct Piece {
    std::size_t begin;
    std::size_t end;
    bool startsInput;  // the piece begins at the start of the text given to encode
  };
  std::string text;
  std::vector<Piece> pieces;

  std::string_view view(const Piece& piece) const { return std::string_view(text).substr(piece.begin, piece.end - piece.begin); }
  // Makes the text one piece.
  void reset(std::string_view source, bool startsInput);
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  virtual void preTokenize(PreTokenizedText& text) const = 0;
};

// The pre-tokenizer that tokenizer.json's "pre_tokenizer" describes, or null for JSON null.
// Kinds: Sequence, Split, ByteLevel, Metaspace, Digits, Whitespace, WhitespaceSplit. Throws
// UnsupportedTokenizerError for other kinds and MalformedTokenizerError for bad fields.
std::unique_ptr<PreTokenizer> makePreTokenizer(const Foundation::JsonValue& json);

}  // namespace Tokenizers

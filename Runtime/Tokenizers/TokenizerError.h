// The failures of the tokenizer library. Loading a tokenizer throws them; encoding, decoding and
// the lookups never fail. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace Tokenizers {

class TokenizerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A model folder's file is missing or cannot be read.
class TokenizerFileError : public TokenizerError {
 public:
  using TokenizerError::TokenizerError;
};

// tokenizer.json or tokenizer_config.json is not what it should be: invalid JSON, a field of the
// wrong type, a merge naming an unknown token, an id out of range.
class MalformedTokenizerError : public TokenizerError {
 public:
  using TokenizerError::TokenizerError;
};

// The files name a kind of tokenizer, model or pipeline step that this library does not build.
class UnsupportedTokenizerError : public TokenizerError {
 public:
  using TokenizerError::TokenizerError;
};

// The tokenizer has no chat template (none in the folder, and none was passed).
class MissingChatTemplateError : public TokenizerError {
 public:
  MissingChatTemplateError()
      : TokenizerError("This tokenizer does not have a chat template, and no template was passed.") {}
};

}  // namespace Tokenizers

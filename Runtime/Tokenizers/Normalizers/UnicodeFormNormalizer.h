// Internal to Runtime/Tokenizers: the Unicode normalization forms NFC, NFD, NFKC and NFKD, by ICU.
// Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/Normalizers/Normalizer.h"

#include <unicode/normalizer2.h>

#include <string_view>

namespace Tokenizers {

class UnicodeFormNormalizer final : public Normalizer {
 public:
  // `form` is "NFC", "NFD", "NFKC" or "NFKD".
  explicit UnicodeFormNormalizer(std::string_view form);
  void normalize(std::string& text) const override;

 private:
  const icu::Normalizer2* normalizer_;
};

}  // namespace Tokenizers

/*
 * Wraps one of ICU's shared normalization instances and applies it to UTF-8 text without
 * converting it to UTF-16.
 */
#include "Runtime/Tokenizers/Normalizers/UnicodeFormNormalizer.h"

#include "Runtime/Tokenizers/TokenizerError.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

namespace Tokenizers {

UnicodeFormNormalizer::UnicodeFormNormalizer(std::string_view form) {
  UErrorCode status = U_ZERO_ERROR;
  // Any form other than "NFC", "NFD" or "NFKC" selects NFKD, so callers must pass one of the four
  // names.
  if (form == "NFC") normalizer_ = icu::Normalizer2::getNFCInstance(status);
  else if (form == "NFD") normalizer_ = icu::Normalizer2::getNFDInstance(status);
  else if (form == "NFKC") normalizer_ = icu::Normalizer2::getNFKCInstance(status);
  else normalizer_ = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) throw TokenizerError("Unicode normalization data is unavailable: " + std::string(u_errorName(status)));
}

void UnicodeFormNormalizer::normalize(std::string& text) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece source(text.data(), static_cast<int32_t>(text.size()));
  // The quick check skips both the copy and the rewrite for text that is already normalized. If
  // the check itself fails, the text is left unchanged.
  if (normalizer_->isNormalizedUTF8(source, status) || U_FAILURE(status)) return;
  std::string normalized;
  normalized.reserve(text.size());
  icu::StringByteSink<std::string> sink(&normalized);
  status = U_ZERO_ERROR;
  normalizer_->normalizeUTF8(0, source, sink, nullptr, status);
  // On failure `text` keeps its original contents.
  if (U_SUCCESS(status)) text = std::move(normalized);
}

}  // namespace Tokenizers

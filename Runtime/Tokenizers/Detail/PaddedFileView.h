// Internal to Runtime/Tokenizers: a read-only view of a whole file mapped into memory, followed by
// at least `padding` readable zero bytes (what simdjson needs past the end of a document). Mapping
// avoids copying large tokenizer.json files. Owned by one thread at a time; the view is valid while
// the object lives.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace Tokenizers {

class PaddedFileView {
 public:
  // Throws TokenizerFileError when the file cannot be opened or mapped, or is larger than
  // `largestSize` bytes.
  PaddedFileView(const std::filesystem::path& path, std::size_t padding, std::uintmax_t largestSize);
  ~PaddedFileView();
  PaddedFileView(const PaddedFileView&) = delete;
  PaddedFileView& operator=(const PaddedFileView&) = delete;

  std::string_view text() const { return {static_cast<const char*>(mapping_), size_}; }

 private:
  void* mapping_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mappedSize_ = 0;
};

}  // namespace Tokenizers

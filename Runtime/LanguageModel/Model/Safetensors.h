// Reading safetensors files: an 8-byte little-endian header length, a JSON header describing
// each tensor (dtype, shape, byte range), then the tensor bytes. parseSafetensors() checks a file
// image the way the format's reference reader does (header size limit, known dtypes, byte ranges
// sorted without gaps or overlaps, each range exactly the size its shape needs, the data section
// covered exactly) and throws ModelLoadError naming the file otherwise. Tensor data is used in
// place and may be unaligned. Results are immutable and may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/LanguageModel/Model/Detail/MappedFile.h"

namespace LanguageModel {

struct SafetensorsTensor {
  std::string dtype;  // the header's name, e.g. "BF16"
  std::vector<std::uint64_t> shape;
  std::span<const std::byte> data;
};

struct SafetensorsContents {
  std::map<std::string, SafetensorsTensor, std::less<>> tensors;
  std::map<std::string, std::string, std::less<>> metadata;
};

inline constexpr std::uint64_t safetensorsHeaderLimit = 100'000'000;

// Validates `file` (a whole safetensors file) and describes its tensors; `fileName` goes into
// error messages.
SafetensorsContents parseSafetensors(std::span<const std::byte> file, std::string_view fileName);

// A mapped safetensors file together with its parsed header.
class SafetensorsFile {
 public:
  explicit SafetensorsFile(const std::filesystem::path& path);
  const std::string& name() const { return name_; }
  const SafetensorsContents& contents() const { return contents_; }

 private:
  std::string name_;
  MappedFile file_;
  SafetensorsContents contents_;
};

}  // namespace LanguageModel

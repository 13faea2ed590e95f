/*
 * Writes a safetensors file in one pass: an 8-byte little-endian header length, the JSON header,
 * then each tensor's bytes streamed from its filler in the order the tensors were added. The
 * header's offsets come from the same byteSize values that dataSize sums, and write checks each
 * filler against its byteSize.
 */
#include "tools/generate-model/SafetensorsWriter.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Platform/Foundation/JsonWriter.h"

namespace ModelGenerator {

std::uint64_t SafetensorsWriter::dataSize() const {
  std::uint64_t total = 0;
  for (const TensorPlan& tensor : tensors_) total += tensor.byteSize;
  return total;
}

void SafetensorsWriter::write(const std::filesystem::path& path, const std::map<std::string, std::string>& metadata,
                              bool alignData) const {
  // The header is plain enough to write directly: names and strings escaped, numbers as they are.
  std::string text = "{";
  // Metadata goes first, under __metadata__, and is left out entirely when the map is empty.
  if (!metadata.empty()) {
    text += "\"__metadata__\":{";
    for (const auto& [key, value] : metadata) {
      if (text.back() != '{') text += ",";
      Foundation::appendJsonString(text, key, false);
      text += ":";
      Foundation::appendJsonString(text, value, false);
    }
    text += "}";
  }
  // Offsets count from the first data byte and run back to back, so sizes 16 and 8 give [0,16] and
  // [16,24].
  std::uint64_t offset = 0;
  for (const TensorPlan& tensor : tensors_) {
    // Any earlier entry, whether metadata or a tensor, leaves more than the opening brace.
    if (text.size() > 1) text += ",";
    Foundation::appendJsonString(text, tensor.name, false);
    text += ":{\"dtype\":";
    Foundation::appendJsonString(text, tensor.dtype, false);
    text += ",\"shape\":[";
    for (std::size_t i = 0; i < tensor.shape.size(); ++i) {
      if (i) text += ',';
      text += std::to_string(tensor.shape[i]);
    }
    text += "],\"data_offsets\":[";
    text += std::to_string(offset);
    text += ',';
    text += std::to_string(offset + tensor.byteSize);
    text += "]}";
    offset += tensor.byteSize;
  }
  text += "}";
  // Padding counts the 8-byte length prefix, so a 61-byte header gains 3 spaces and the data
  // starts at byte 72.
  if (alignData)
    while ((8 + text.size()) % 8 != 0) text.push_back(' ');

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw std::runtime_error("cannot create " + path.string());
  std::uint64_t written = 0;
  const ByteSink sink = [&](const void* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, file.get()) != size) throw std::runtime_error("cannot write " + path.string());
    written += size;
  };
  unsigned char length[8];
  // The length is taken after padding, so the spaces count as part of the header.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(text.size()) >> (8 * i)) & 0xff);
  sink(length, 8);
  sink(text.data(), text.size());
  for (const TensorPlan& tensor : tensors_) {
    const std::uint64_t before = written;
    tensor.fill(sink);
    // written also counts the header bytes, so only the difference across one fill is compared
    // with byteSize.
    if (written - before != tensor.byteSize)
      throw std::logic_error("tensor " + tensor.name + " wrote " + std::to_string(written - before) + " bytes, not " +
                             std::to_string(tensor.byteSize));
  }
}

}  // namespace ModelGenerator

#include "tools/generate-model/SafetensorsWriter.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

namespace ModelGenerator {

using Foundation::JsonValue;

std::uint64_t SafetensorsWriter::dataSize() const {
  std::uint64_t total = 0;
  for (const TensorPlan& tensor : tensors_) total += tensor.byteSize;
  return total;
}

void SafetensorsWriter::write(const std::filesystem::path& path, const std::map<std::string, std::string>& metadata,
                              bool alignData) const {
  JsonValue header(JsonValue::Object{});
  if (!metadata.empty()) {
    JsonValue meta(JsonValue::Object{});
    for (const auto& [key, value] : metadata) meta.set(key, value);
    header.set("__metadata__", std::move(meta));
  }
  std::uint64_t offset = 0;
  for (const TensorPlan& tensor : tensors_) {
    JsonValue::Array shape, offsets;
    for (std::uint64_t dimension : tensor.shape) shape.push_back(JsonValue(static_cast<std::int64_t>(dimension)));
    offsets.push_back(JsonValue(static_cast<std::int64_t>(offset)));
    offsets.push_back(JsonValue(static_cast<std::int64_t>(offset + tensor.byteSize)));
    JsonValue entry(JsonValue::Object{});
    entry.set("dtype", tensor.dtype);
    entry.set("shape", JsonValue(std::move(shape)));
    entry.set("data_offsets", JsonValue(std::move(offsets)));
    header.set(tensor.name, std::move(entry));
    offset += tensor.byteSize;
  }
  std::string text = Foundation::writeJson(header, {.escapeSlashes = false});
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
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(text.size()) >> (8 * i)) & 0xff);
  sink(length, 8);
  sink(text.data(), text.size());
  for (const TensorPlan& tensor : tensors_) {
    const std::uint64_t before = written;
    tensor.fill(sink);
    if (written - before != tensor.byteSize)
      throw std::logic_error("tensor " + tensor.name + " wrote " + std::to_string(written - before) + " bytes, not " +
                             std::to_string(tensor.byteSize));
  }
}

}  // namespace ModelGenerator

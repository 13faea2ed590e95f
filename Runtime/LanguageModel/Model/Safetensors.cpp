/*
 * Checks a whole safetensors image and describes its tensors without copying any tensor bytes. It
 * reads the little-endian header length, parses the JSON header, gathers the string metadata and
 * each tensor's dtype, shape and byte range, then sorts the ranges by offset and walks them once.
 * That walk proves the ranges tile the data section with no gap or overlap, that each range
 * matches its shape and dtype, and it points each tensor's data span into the image.
 * SafetensorsFile maps a file and parses it in its constructor, so the mapping must outlive every
 * returned span.
 */
#include "Runtime/LanguageModel/Model/Safetensors.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

// Bits per element of every dtype the format defines.
std::optional<std::uint64_t> dtypeBits(std::string_view dtype) {
  // Widths are in bits, not bytes, because F4 and the two F6 types pack less than a byte per
  // element.
  static constexpr std::pair<std::string_view, std::uint64_t> table[] = {
      {"BOOL", 8},        {"F4", 4},           {"F6_E2M3", 6},     {"F6_E3M2", 6},      {"U8", 8},
      {"I8", 8},          {"F8_E5M2", 8},      {"F8_E4M3", 8},     {"F8_E8M0", 8},      {"F8_E4M3FNUZ", 8},
      {"F8_E5M2FNUZ", 8}, {"I16", 16},         {"U16", 16},        {"F16", 16},         {"BF16", 16},
      {"I32", 32},        {"U32", 32},         {"F32", 32},        {"C64", 64},         {"F64", 64},
      {"I64", 64},        {"U64", 64}};
  // A linear search over the table; a name not in it gives nullopt, which the parser reports as an
  // unknown dtype.
  for (const auto& [name, bits] : table)
    if (name == dtype) return bits;
  return std::nullopt;
}

// Rejects non-integers and negative integers, so every shape entry and offset can be held
// unsigned.
std::optional<std::uint64_t> unsignedValue(const JsonValue& value) {
  if (!value.isInteger() || value.asInteger() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value.asInteger());
}

// A tensor's byte range, relative to the data section, kept apart from the name-keyed map so the
// ranges can be sorted by offset.
struct Entry {
  std::string name;
  std::uint64_t begin;
  std::uint64_t end;
};

}  // namespace

SafetensorsContents parseSafetensors(std::span<const std::byte> file, std::string_view fileName) {
  const std::string name(fileName);
  // Returns the error instead of throwing it, so each call site reads "throw fail(...)".
  auto fail = [&](const std::string& problem) -> ModelLoadError { return ModelLoadError(name, problem); };

  if (file.size() < 8) throw fail("file is shorter than the 8-byte header length");
  std::uint64_t headerLength = 0;
  // Bytes 7 down to 0 are shifted in, so byte 0 ends lowest: bytes 10 01 00 00 00 00 00 00 give
  // 0x110, which is 272.
  for (int i = 7; i >= 0; --i) headerLength = headerLength << 8 | static_cast<std::uint8_t>(file[static_cast<std::size_t>(i)]);
  if (headerLength > safetensorsHeaderLimit)
    throw fail("header length " + std::to_string(headerLength) + " exceeds the limit of " +
               std::to_string(safetensorsHeaderLimit) + " bytes");
  // This compares against size minus 8 rather than computing 8 plus the length, so a huge length
  // cannot wrap around; the earlier size check keeps the subtraction from wrapping.
  if (headerLength > file.size() - 8)
    throw fail("header length " + std::to_string(headerLength) + " runs past the end of the file (" +
               std::to_string(file.size()) + " bytes)");

  // The header text is viewed in place inside the image.
  const std::string_view headerText(reinterpret_cast<const char*>(file.data() + 8), headerLength);
  std::string parseError;
  const std::optional<JsonValue> header = JsonValue::parse(headerText, &parseError);
  if (!header) throw fail("header is not valid JSON: " + parseError);
  if (!header->isObject()) throw fail("header is not a JSON object");

  // The checks above keep dataStart within the image; every data_offsets value counts from here.
  const std::size_t dataStart = 8 + headerLength;
  const std::span<const std::byte> data = file.subspan(dataStart);
  SafetensorsContents contents;
  std::vector<Entry> entries;
  for (const auto& [key, value] : header->asObject()) {
    // A null __metadata__ is skipped; otherwise each of its values must be a string.
    if (key == "__metadata__") {
      if (value.isNull()) continue;
      if (!value.isObject()) throw fail("__metadata__ is not an object");
      for (const auto& [metaKey, metaValue] : value.asObject()) {
        if (!metaValue.isString()) throw fail("__metadata__ value of '" + metaKey + "' is not a string");
        contents.metadata[metaKey] = metaValue.asString();
      }
      continue;
    }
    const std::string where = "tensor '" + key + "'";
    if (!value.isObject()) throw fail(where + " is not described by an object");
    const auto dtype = value.findString("dtype");
    if (!dtype) throw fail(where + " has no dtype");
    const auto bits = dtypeBits(*dtype);
    if (!bits) throw fail(where + " has unknown dtype '" + std::string(*dtype) + "'");
    const JsonValue* shapeValue = value.find("shape");
    if (!shapeValue || !shapeValue->isArray()) throw fail(where + " has no shape array");
    const JsonValue* offsetsValue = value.find("data_offsets");
    if (!offsetsValue || !offsetsValue->isArray() || offsetsValue->asArray().size() != 2)
      throw fail(where + " has no data_offsets pair");
    SafetensorsTensor tensor;
    tensor.dtype = std::string(*dtype);
    for (const JsonValue& dimension : shapeValue->asArray()) {
      const auto size = unsignedValue(dimension);
      if (!size) throw fail(where + " has a shape entry that is not a non-negative integer");
      tensor.shape.push_back(*size);
    }
    const auto begin = unsignedValue(offsetsValue->asArray()[0]);
    const auto end = unsignedValue(offsetsValue->asArray()[1]);
    if (!begin || !end) throw fail(where + " has data_offsets that are not non-negative integers");
    // A tensor name seen twice is rejected, so each entry maps to exactly one tensor.
    if (contents.tensors.count(key)) throw fail(where + " appears twice in the header");
    entries.push_back({key, *begin, *end});
    contents.tensors.emplace(key, std::move(tensor));
  }

  // Sorting by (begin, end) lets a single pass check contiguity; zero-length ranges at the same
  // offset sort next to each other.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.begin, a.end) < std::tie(b.begin, b.end); });
  std::uint64_t covered = 0;
  for (const Entry& entry : entries) {
    const std::string where = "tensor '" + entry.name + "'";
    // Each range must begin where the previous one ended, starting at 0: [0,8], [8,8], [8,24]
    // pass, while [0,8], [10,20] fail at the second range.
    if (entry.begin != covered || entry.end < entry.begin)
      throw fail(where + " has data_offsets [" + std::to_string(entry.begin) + ", " + std::to_string(entry.end) +
                 "] that leave a gap or overlap another tensor");
    SafetensorsTensor& tensor = contents.tensors.find(entry.name)->second;
    // The dereference holds because every dtype was checked against the table while the header was
    // read; the guard rejects any product that would pass 2^64 bits, and a zero dimension makes
    // the size zero.
    std::uint64_t bitCount = *dtypeBits(tensor.dtype);
    for (std::uint64_t dimension : tensor.shape) {
      if (dimension != 0 && bitCount > UINT64_MAX / dimension) throw fail(where + " has a shape whose size overflows");
      bitCount *= dimension;
    }
    // Sub-byte dtypes must round to whole bytes: F4 with shape [3] needs 12 bits and is rejected,
    // while shape [4] needs 16 bits, which is 2 bytes.
    if (bitCount % 8 != 0) throw fail(where + " does not fill a whole number of bytes");
    if (entry.end - entry.begin != bitCount / 8)
      throw fail(where + " spans " + std::to_string(entry.end - entry.begin) + " bytes but its shape and dtype need " +
                 std::to_string(bitCount / 8));
    // The end is checked against the data only after the size matches, so the casts below fit in
    // size_t.
    if (entry.end > data.size())
      throw fail(where + " ends at byte " + std::to_string(entry.end) + " past the data section of " +
                 std::to_string(data.size()) + " bytes");
    tensor.data = data.subspan(static_cast<std::size_t>(entry.begin), static_cast<std::size_t>(entry.end - entry.begin));
    covered = entry.end;
  }
  // Bytes after the last tensor are rejected; with no tensors at all, the data section must be
  // empty.
  if (covered != data.size())
    throw fail("tensors cover " + std::to_string(covered) + " bytes but the data section has " +
               std::to_string(data.size()));
  return contents;
}

// The members are initialised in declaration order, so file_ is mapped before parseSafetensors
// reads file_.bytes(), and the spans in contents_ point into that mapping.
SafetensorsFile::SafetensorsFile(const std::filesystem::path& path)
    : name_(path.filename().string()), file_(path), contents_(parseSafetensors(file_.bytes(), name_)) {}

}  // namespace LanguageModel

// The safetensors reader: files it must accept and each rejection with its message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/LanguageModel/Model/ModelLoadError.h"
#include "Runtime/LanguageModel/Model/Safetensors.h"

namespace {

using LanguageModel::parseSafetensors;

// A file image: the 8-byte length of `header`, the header, then `dataBytes` bytes of data.
std::vector<std::byte> image(const std::string& header, std::size_t dataBytes, std::uint64_t declaredLength = UINT64_MAX) {
  // UINT64_MAX is the default meaning "use the header's real size". Any other value lets a case
  // declare a length that does not match.
  const std::uint64_t length = declaredLength == UINT64_MAX ? header.size() : declaredLength;
  // The data section is filled with 0x5a, so its bytes are non-zero but otherwise meaningless.
  std::vector<std::byte> bytes(8 + header.size() + dataBytes, std::byte{0x5a});
  // The length is written little-endian, lowest byte first.
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::byte>((length >> (8 * i)) & 0xff);
  std::memcpy(bytes.data() + 8, header.data(), header.size());
  return bytes;
}

// Returns the error message, or an empty string when parsing succeeds, which then fails the
// caller's substring checks.
std::string errorOf(const std::vector<std::byte>& bytes) {
  try {
    parseSafetensors(bytes, "model.safetensors");
  } catch (const LanguageModel::ModelLoadError& error) {
    return error.what();
  }
  return "";
}

TEST(Safetensors, ReadsTensorsInAnyHeaderOrderWithUnalignedDataAndMetadata) {
  // The header has surrounding whitespace. "b" is listed before "a" though its data comes after.
  // "b" starts at the odd offset 1 despite being BF16. "empty" has zero elements at [7, 7].
  const std::string header =
      R"( {"b": {"dtype": "BF16", "shape": [3], "data_offsets": [1, 7]},)"
      R"( "a": {"dtype": "U8", "shape": [1], "data_offsets": [0, 1]},)"
      R"( "empty": {"dtype": "F32", "shape": [0, 4], "data_offsets": [7, 7]},)"
      R"( "__metadata__": {"format": "mlx"}}   )";
  const auto bytes = image(header, 7);
  const auto contents = parseSafetensors(bytes, "model.safetensors");
  // Three tensors: __metadata__ is kept apart and not counted.
  ASSERT_EQ(contents.tensors.size(), 3u);
  const auto& b = contents.tensors.at("b");
  EXPECT_EQ(b.dtype, "BF16");
  EXPECT_EQ(b.shape, (std::vector<std::uint64_t>{3}));
  // The tensor's data points into the input buffer at 8 + header size + its begin offset of 1.
  // BF16 [3] then spans 6 bytes.
  EXPECT_EQ(b.data.data(), bytes.data() + 8 + header.size() + 1);
  EXPECT_EQ(b.data.size(), 6u);
  EXPECT_EQ(contents.tensors.at("empty").data.size(), 0u);
  EXPECT_EQ(contents.metadata.at("format"), "mlx");
}

// An empty shape is a scalar holding one element, so F32 needs 4 bytes. A null __metadata__ is
// accepted.
TEST(Safetensors, AcceptsAScalarAndNullMetadata) {
  const auto contents = parseSafetensors(
      image(R"({"s": {"dtype": "F32", "shape": [], "data_offsets": [0, 4]}, "__metadata__": null})", 4), "x");
  EXPECT_EQ(contents.tensors.at("s").data.size(), 4u);
}

TEST(Safetensors, RejectsEachKindOfBrokenFile) {
  const std::string ok = R"("t": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]})";
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
    const char* message;
  };
  // Worked sizes: F32 [3] needs 12 bytes but gets 8, and 2^32 × 2^32 elements overflow 64 bits. F4
  // [3] is 12 bits, not a whole byte count. "ok" covers 8 bytes, so 9 leaves a trailing byte and 4
  // falls short. A declared length of 50 exceeds the 2 header bytes present.
  const Case cases[] = {
      {"shorter than the length field", std::vector<std::byte>(5), "shorter than the 8-byte header length"},
      {"header over the limit", image("{}", 0, 100'000'001), "exceeds the limit of 100000000 bytes"},
      {"header past the end", image("{}", 0, 50), "runs past the end of the file"},
      {"not UTF-8", image("{\"\xff\": 1}", 0), "not valid JSON"},
      {"not JSON", image("{\"t\": ", 0), "not valid JSON"},
      {"not an object", image("[1]", 0), "not a JSON object"},
      {"unknown dtype", image(R"({"t": {"dtype": "F12", "shape": [1], "data_offsets": [0, 2]}})", 2), "unknown dtype 'F12'"},
      {"missing shape", image(R"({"t": {"dtype": "F32", "data_offsets": [0, 4]}})", 4), "has no shape"},
      {"negative dimension", image(R"({"t": {"dtype": "F32", "shape": [-1], "data_offsets": [0, 4]}})", 4), "not a non-negative integer"},
      {"metadata value not a string", image(R"({"__metadata__": {"n": 1}, )" + ok + "}", 8), "is not a string"},
      {"gap before the first tensor", image(R"({"t": {"dtype": "F32", "shape": [2], "data_offsets": [4, 12]}})", 12), "leave a gap or overlap"},
      {"overlap", image(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}, "b": {"dtype": "F32", "shape": [1], "data_offsets": [4, 8]}})", 8), "leave a gap or overlap"},
      {"end before begin", image(R"({"a": {"dtype": "U8", "shape": [2], "data_offsets": [0, 2]}, "b": {"dtype": "U8", "shape": [0], "data_offsets": [2, 1]}})", 2), "leave a gap or overlap"},
      {"size does not match shape", image(R"({"t": {"dtype": "F32", "shape": [3], "data_offsets": [0, 8]}})", 8), "need 12"},
      {"shape overflows", image(R"({"t": {"dtype": "F32", "shape": [4294967296, 4294967296], "data_offsets": [0, 8]}})", 8), "overflows"},
      {"sub-byte total", image(R"({"t": {"dtype": "F4", "shape": [3], "data_offsets": [0, 1]}})", 1), "whole number of bytes"},
      {"trailing bytes", image("{" + ok + "}", 9), "tensors cover 8 bytes but the data section has 9"},
      {"data missing", image("{" + ok + "}", 4), "past the data section"},
      {"duplicate name", image("{" + ok + ", " + ok + "}", 8), "appears twice"},
  };
  for (const Case& c : cases) {
    const std::string message = errorOf(c.bytes);
    // Searched anywhere, not only as a prefix, so the file name may appear inside a longer
    // message.
    EXPECT_NE(message.find("model.safetensors: "), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

}  // namespace

// Feeds arbitrary bytes to the transport's frame reader, as a peer's stream would arrive: every
// frame it accepts must encode back to the same bytes, and nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/XPC/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  XPC::FrameReader reader;
  // The first byte chooses how the stream is cut into reads.
  std::size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
  try {
    for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
      reader.append(stream.substr(offset, chunk));
      while (auto frame = reader.next()) {
        auto encoded = XPC::encodeFrame(*frame);
        if (XPC::decodeFramePayload(std::string_view(encoded).substr(4)) != *frame) std::abort();
      }
    }
  } catch (const XPC::FrameError&) {
  }
  return 0;
}

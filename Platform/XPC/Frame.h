// Frames of the local transport: what one side of a connection sends to the other. A call carries
// an id chosen by its sender, a selector and a data object or none; a reply carries the id of the
// call it answers, a data object or none and an error or none.
//
// On the wire each frame is a 4-byte big-endian payload length followed by the payload:
//   u8 kind (1 call, 2 reply), u64 id, then
//   call:  u8 selector length (1..255), selector bytes, optional data
//   reply: optional data, u8 error present (0/1)
//          [u16 domain length, domain, i64 code, u8 entry count, entries of
//           (u16 key length, key, u32 value length, value)]
//   optional data: u8 present (0/1) [u32 length, bytes]
// Integers are big-endian. Decoding is strict: every length must fit the payload, presence bytes
// are 0 or 1, and nothing may follow the last field. Pure functions and a reader object that
// belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/XPC/Data.h"
#include "Platform/XPC/Error.h"

namespace XPC {

inline constexpr std::size_t maximumFramePayload = 16 * 1024 * 1024;
inline constexpr std::size_t maximumSelectorLength = 255;
inline constexpr std::size_t maximumUserInfoEntries = 16;

struct CallFrame {
  std::uint64_t id = 0;
  std::string selector;
  std::optional<Data> argument;
  friend bool operator==(const CallFrame&, const CallFrame&) = default;
};

struct ReplyFrame {
  std::uint64_t id = 0;
  std::optional<Data> data;
  std::optional<Error> error;
  friend bool operator==(const ReplyFrame&, const ReplyFrame&) = default;
};

using Frame = std::variant<CallFrame, ReplyFrame>;

// A frame that breaks the format or the limits; the connection that received it ends.
class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole frame, length prefix included. Throws FrameError when the frame would break a limit.
std::string encodeFrame(const Frame& frame);

// The largest data object that a call with `selector` can carry, so that a sender can refuse a
// larger one before it connects.
std::size_t largestCallArgument(std::string_view selector);

// Decodes one payload (without its length prefix). Throws FrameError.
Frame decodeFramePayload(std::string_view payload);

// Cuts a byte stream into frames.
class FrameReader {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete frame, or nothing when more bytes are needed. Throws FrameError on a length
  // prefix over the limit or a malformed payload.
  std::optional<Frame> next();
  // Bytes received that do not yet form a whole frame; a stream that ends with some is truncated.
  bool hasPartialFrame() const { return consumed_ < buffer_.size(); }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;
};

}  // namespace XPC

/*
 * Encodes and decodes frames. Each frame is a 4-byte big-endian payload length, then a kind byte,
 * an 8-byte id and the fields of its kind. Writer appends big-endian integers and length-prefixed
 * text, checking each limit. Reader consumes the same fields from a view and throws FrameError
 * when a field runs past the end or bytes remain. encodeFrame patches the length in last, and
 * FrameReader::next cuts whole frames out of its buffer and decodes each one.
 */
#include "Platform/XPC/Frame.h"

#include <limits>

namespace XPC {
namespace {

constexpr std::uint8_t callKind = 1;
constexpr std::uint8_t replyKind = 2;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // Big-endian, top byte first. For example, 0x0102 in 2 bytes appends 0x01 and then 0x02.
  void integer(std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
      out_ += static_cast<char>((value >> shift) & 0xFF);
  }
  void text(std::string_view value, int lengthBytes, std::uint64_t limit, const char* what) {
    // Callers pass a limit that the length prefix can hold, such as 65535 for 2 bytes, so the
    // prefix never loses high bits.
    if (value.size() > limit) throw FrameError(std::string(what) + " is too long for a frame");
    integer(value.size(), lengthBytes);
    out_ += value;
  }
  void optionalData(const std::optional<Data>& data) {
    integer(data ? 1 : 0, 1);
    if (data) text(*data, 4, maximumFramePayload, "a data object");
  }

 private:
  std::string& out_;
};

class Reader {
 public:
  explicit Reader(std::string_view payload) : rest_(payload) {}

  std::uint64_t integer(int bytes) {
    need(static_cast<std::size_t>(bytes));
    std::uint64_t value = 0;
    // Bytes go through unsigned char so that values above 0x7F are not sign-extended.
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)]);
    rest_.remove_prefix(static_cast<std::size_t>(bytes));
    return value;
  }
  bool flag() {
    auto value = integer(1);
    // Only 0 and 1 are accepted, so each frame has a single valid encoding.
    if (value > 1) throw FrameError("presence byte is neither 0 nor 1");
    return value == 1;
  }
  std::string text(int lengthBytes) {
    auto length = static_cast<std::size_t>(integer(lengthBytes));
    // need() runs before substr, so a length past the payload throws instead of yielding a shorter
    // text.
    need(length);
    std::string value(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return value;
  }
  std::optional<Data> optionalData() {
    if (!flag()) return std::nullopt;
    return text(4);
  }
  void end() const {
    if (!rest_.empty()) throw FrameError("bytes follow the last field of a frame");
  }

 private:
  void need(std::size_t count) const {
    if (rest_.size() < count) throw FrameError("frame field runs past the end of the frame");
  }
  std::string_view rest_;
};

Error readError(Reader& reader) {
  Error error;
  error.domain = reader.text(2);
  // The code travels as its 64 two's-complement bits, so -1 is eight 0xFF bytes.
  error.code = static_cast<std::int64_t>(reader.integer(8));
  auto entries = reader.integer(1);
  // The count is one byte, and the same cap applies when writing.
  if (entries > maximumUserInfoEntries) throw FrameError("too many user-info entries");
  for (std::uint64_t i = 0; i < entries; ++i) {
    auto key = reader.text(2);
    auto value = reader.text(4);
    error.userInfo.emplace_back(std::move(key), std::move(value));
  }
  return error;
}

void writeError(Writer& writer, const Error& error) {
  writer.text(error.domain, 2, std::numeric_limits<std::uint16_t>::max(), "an error domain");
  writer.integer(static_cast<std::uint64_t>(error.code), 8);
  // Checked before writing, since the count byte keeps only the low 8 bits.
  if (error.userInfo.size() > maximumUserInfoEntries) throw FrameError("too many user-info entries");
  writer.integer(error.userInfo.size(), 1);
  for (const auto& [key, value] : error.userInfo) {
    writer.text(key, 2, std::numeric_limits<std::uint16_t>::max(), "a user-info key");
    writer.text(value, 4, maximumFramePayload, "a user-info value");
  }
}

}  // namespace

std::string encodeFrame(const Frame& frame) {
  // Four zero bytes reserve room for the length, which is written once the payload size is known.
  std::string out(4, '\0');
  Writer writer(out);
  if (const auto* call = std::get_if<CallFrame>(&frame)) {
    // Same rule as decoding, so the peer accepts any call frame this side writes.
    if (call->selector.empty()) throw FrameError("a call needs a selector");
    writer.integer(callKind, 1);
    writer.integer(call->id, 8);
    writer.text(call->selector, 1, maximumSelectorLength, "a selector");
    writer.optionalData(call->argument);
  } else {
    const auto& reply = std::get<ReplyFrame>(frame);
    writer.integer(replyKind, 1);
    writer.integer(reply.id, 8);
    writer.optionalData(reply.data);
    writer.integer(reply.error ? 1 : 0, 1);
    if (reply.error) writeError(writer, *reply.error);
  }
  auto payload = out.size() - 4;
  if (payload > maximumFramePayload) throw FrameError("frame is over the size limit");
  // The length is written big-endian. For example, a 300-byte payload gives 00 00 01 2C.
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((payload >> ((3 - i) * 8)) & 0xFF);
  return out;
}

std::size_t largestCallArgument(std::string_view selector) {
  // Kind, id, selector length, selector, presence byte and data length come before the data.
  std::size_t header = 1 + 8 + 1 + selector.size() + 1 + 4;
  return maximumFramePayload - header;
}

Frame decodeFramePayload(std::string_view payload) {
  Reader reader(payload);
  auto kind = reader.integer(1);
  auto id = reader.integer(8);
  if (kind == callKind) {
    CallFrame call{id, reader.text(1), {}};
    if (call.selector.empty()) throw FrameError("a call needs a selector");
    call.argument = reader.optionalData();
    reader.end();
    return call;
  }
  if (kind == replyKind) {
    // Braced initializers evaluate left to right, so the data is read before the error's presence
    // flag.
    ReplyFrame reply{id, reader.optionalData(), {}};
    if (reader.flag()) reply.error = readError(reader);
    reader.end();
    return reply;
  }
  throw FrameError("unknown frame kind");
}

std::optional<Frame> FrameReader::next() {
  std::string_view pending(buffer_);
  pending.remove_prefix(consumed_);
  // Fewer bytes than a length prefix means waiting for more input.
  if (pending.size() < 4) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(pending[i]);
  // A length over the limit is rejected before waiting for the body.
  if (length > maximumFramePayload) throw FrameError("frame is over the size limit");
  if (pending.size() < 4 + length) return std::nullopt;
  auto frame = decodeFramePayload(pending.substr(4, length));
  // consumed_ advances only after a successful decode; a FrameError leaves the bad frame
  // unconsumed.
  consumed_ += 4 + length;
  // Drop what has been read once it is most of the buffer, so the buffer stays small.
  if (consumed_ * 2 >= buffer_.size()) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  return frame;
}

}  // namespace XPC

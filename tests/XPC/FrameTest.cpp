/*
 * Checks the frame codec. encodeFrame writes a four-byte length prefix and a payload, FrameReader
 * collects appended bytes and returns whole frames in order, and decodeFramePayload rejects
 * malformed payloads with FrameError. Encoding must refuse what decoding would refuse, including
 * the per-selector argument limit from largestCallArgument.
 */
#include <gtest/gtest.h>

#include "Platform/XPC/Frame.h"

namespace {

using XPC::CallFrame;
using XPC::Frame;
using XPC::FrameError;
using XPC::ReplyFrame;

// Drops the four-byte length prefix, leaving the payload that decodeFramePayload takes.
std::string payloadOf(const Frame& frame) { return XPC::encodeFrame(frame).substr(4); }

TEST(Frame, CallsAndRepliesRoundTrip) {
  // The frames cover the largest id (~0ull), an empty argument kept apart from an absent one,
  // error info holding an embedded NUL, and a reply with neither data nor error.
  std::vector<Frame> frames = {
      CallFrame{1, "prepare:withReply:", std::string("{\"a\":1}")},
      CallFrame{~0ull, "shutdownWithReply:", std::nullopt},
      CallFrame{2, "x", std::string()},
      ReplyFrame{3, std::string("data"), std::nullopt},
      ReplyFrame{4, std::nullopt, XPC::Error{"d", -7, {{"k", "v"}, {"k2", std::string("\0x", 2)}}}},
      ReplyFrame{5, std::nullopt, std::nullopt},
  };
  XPC::FrameReader reader;
  for (const auto& frame : frames) reader.append(XPC::encodeFrame(frame));
  for (const auto& frame : frames) {
    auto decoded = reader.next();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, frame);
  }
  // After the last frame is read, next returns nothing and no leftover bytes remain.
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.hasPartialFrame());
}

TEST(Frame, ReaderWaitsForTheWholeFrameByteByByte) {
  auto bytes = XPC::encodeFrame(CallFrame{9, "enhance:withReply:", std::string(1000, 'x')});
  XPC::FrameReader reader;
  // Every byte except the last is appended alone, and next must return nothing after each one.
  // Only the final byte completes the frame.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    reader.append(bytes.substr(i, 1));
    ASSERT_FALSE(reader.next());
  }
  EXPECT_TRUE(reader.hasPartialFrame());
  reader.append(bytes.substr(bytes.size() - 1));
  EXPECT_TRUE(reader.next());
}

TEST(Frame, LengthPrefixOverTheLimitFailsBeforeTheBodyArrives) {
  XPC::FrameReader reader;
  auto length = XPC::maximumFramePayload + 1;
  // The length is written most significant byte first. Only the prefix is appended, so the error
  // comes from the length alone, before any body arrives.
  reader.append(std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)});
  EXPECT_THROW(reader.next(), FrameError);
}

TEST(Frame, MalformedPayloadsFail) {
  auto call = payloadOf(CallFrame{1, "ab", std::string("xy")});
  auto reply = payloadOf(ReplyFrame{1, std::nullopt, XPC::Error{"d", 1, {{"k", "v"}}}});
  // Each case cuts or alters a valid call or reply payload at a place in its encoding, and each
  // must throw FrameError.
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"unknown kind", std::string("\x03", 1) + call.substr(1)},
      {"truncated id", call.substr(0, 5)},
      {"empty selector", call.substr(0, 9) + std::string("\0\0", 2)},
      {"selector past end", call.substr(0, 9) + "\x09" + "ab"},
      {"presence byte 2", call.substr(0, 12) + "\x02"},
      {"data length past end", call.substr(0, call.size() - 1)},
      {"trailing byte", call + "z"},
      {"error truncated", reply.substr(0, reply.size() - 2)},
      {"too many entries", reply.substr(0, 11 + 2 + 1 + 8) + "\x11"},
  };
  for (const auto& [name, payload] : cases) EXPECT_THROW(XPC::decodeFramePayload(payload), FrameError) << name;
}

TEST(Frame, EncodingRefusesWhatDecodingWouldRefuse) {
  // Refused: a 256-byte selector, an empty selector, and a reply whose data alone is
  // maximumFramePayload bytes.
  EXPECT_THROW(XPC::encodeFrame(CallFrame{1, std::string(256, 's'), std::nullopt}), FrameError);
  EXPECT_THROW(XPC::encodeFrame(CallFrame{1, "", std::nullopt}), FrameError);
  EXPECT_THROW(XPC::encodeFrame(ReplyFrame{1, std::string(XPC::maximumFramePayload, 'x'), std::nullopt}), FrameError);
}

TEST(Frame, ACallCarriesAtMostTheLargestCallArgument) {
  std::string selector = "enhance:withReply:";
  // An argument of exactly the largest size encodes, and one byte more throws.
  auto largest = XPC::largestCallArgument(selector);
  EXPECT_NO_THROW(XPC::encodeFrame(CallFrame{1, selector, std::string(largest, 'x')}));
  EXPECT_THROW(XPC::encodeFrame(CallFrame{1, selector, std::string(largest + 1, 'x')}), FrameError);
}

}  // namespace

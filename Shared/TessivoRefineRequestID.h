// TessivoRefineRequestID: the UUID that names one request of the refine protocol, with its
// 36-character text form (upper-case letters when written, either case when read). Plain value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TessivoRefineRequestID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;
  explicit TessivoRefineRequestID(const Bytes& bytes) : bytes_(bytes) {}
  static TessivoRefineRequestID random();
  static std::optional<TessivoRefineRequestID> parse(std::string_view text);
  std::string string() const;
  friend bool operator==(const TessivoRefineRequestID&, const TessivoRefineRequestID&) = default;

 private:
  Bytes bytes_;
};

// Uuid: a 128-bit universally unique identifier. Makes random (version 4) identifiers, writes the
// 36-character hyphenated form with upper-case letters and reads that form in either letter case.
// Plain value type: any thread may make, copy and compare identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A fresh identifier from the kernel's random source, with the version 4 and variant bits set.
  static Uuid random();

  // Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hexadecimal digits in either case); anything
  // else gives nothing.
  static std::optional<Uuid> parse(std::string_view text);

  // The canonical 36-character form, letters A to F in upper case.
  std::string string() const;

  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_;
};

}  // namespace Foundation

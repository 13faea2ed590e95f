// Internal to Runtime/Tokenizers: hashing and equality of text that let hash maps keyed by
// std::string be searched with a std::string_view (absl's own string_view is a separate type here).
// Any thread.
#pragma once

#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include <string_view>

namespace Tokenizers {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return absl::Hash<absl::string_view>{}(absl::string_view(text.data(), text.size()));
  }
};

struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace Tokenizers

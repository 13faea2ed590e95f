// How the library reads a model folder's tokenizer files. `shared()` is the library's default,
// which callers copy and may adjust. Plain value; any thread.
#pragma once

#include <cstdint>

namespace Tokenizers {

struct LoadSettings {
  // Files larger than this are refused rather than read (the largest published tokenizer.json
  // files are a few tens of megabytes).
  std::uintmax_t largestFileSize = std::uintmax_t{1} << 30;

  static const LoadSettings& shared() {
    static const LoadSettings defaults;
    return defaults;
  }
};

}  // namespace Tokenizers

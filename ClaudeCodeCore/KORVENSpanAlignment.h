// KORVENSpanAlignment: the search behind the corrected-span finder, over any word type with ==.
// For every run of consecutive prompt words up to twice the dictated length, it computes the word
// edit distance to the dictated words and keeps the runs that are nearest (smallest distance,
// then smallest length difference). Library-internal; a header so that one algorithm serves both
// the finder (interned integer words) and its benchmark's peer (text words). Pure: any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace KORVENSpanAlignment {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;  // inclusive
  friend bool operator==(const Span&, const Span&) = default;
};

// The single nearest span, or nothing when several are equally near or either list is empty.
// Fills n cells for each of min(2n, m - s) lengths at every start s; the caller keeps that within
// budget (so every distance fits in 32 bits).
template <typename Word>
std::optional<Span> nearestSpan(std::span<const Word> prompt, std::span<const Word> dictated) {
  const std::size_t n = dictated.size(), m = prompt.size();
  if (n == 0 || m == 0) return std::nullopt;
  const std::size_t longest = std::min(2 * n, m);

  std::vector<std::int32_t> previous(n + 1), current(n + 1);
  std::int64_t bestDistance = -1, bestLengthDifference = 0;
  Span best;
  std::size_t tied = 0;
  for (std::size_t start = 0; start < m; ++start) {
    for (std::size_t j = 0; j <= n; ++j) previous[j] = static_cast<std::int32_t>(j);
    const std::size_t lengths = std::min(longest, m - start);
    for (std::size_t length = 1; length <= lengths; ++length) {
      const Word& word = prompt[start + length - 1];
      std::int32_t left = static_cast<std::int32_t>(length);
      current[0] = left;
      for (std::size_t j = 1; j <= n; ++j) {
        const std::int32_t replace = previous[j - 1] + (word == dictated[j - 1] ? 0 : 1);
        left = std::min({replace, previous[j] + 1, left + 1});
        current[j] = left;
      }
      std::swap(previous, current);

      const std::int64_t distance = previous[n];
      const std::int64_t lengthDifference =
          length > n ? static_cast<std::int64_t>(length - n) : static_cast<std::int64_t>(n - length);
      if (bestDistance < 0 || distance < bestDistance ||
          (distance == bestDistance && lengthDifference < bestLengthDifference)) {
        bestDistance = distance;
        bestLengthDifference = lengthDifference;
        best = {start, start + length - 1};
        tied = 1;
      } else if (distance == bestDistance && lengthDifference == bestLengthDifference) {
        ++tied;
      }
    }
  }
  if (tied != 1) return std::nullopt;
  return best;
}

}  // namespace KORVENSpanAlignment

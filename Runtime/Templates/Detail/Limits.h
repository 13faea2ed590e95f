// Internal to Runtime/Templates: limits that bound what a hostile template can make a rendering
// cost. Constants only: any thread.
#pragma once

#include <cstddef>

namespace Templates::Limits {

// Nesting of expressions and statements in the source (the parser's recursion).
inline constexpr int kMaxParseDepth = 200;
// Nesting of macro calls while rendering (the renderer's recursion).
inline constexpr int kMaxCallDepth = 64;
// Loop iterations in one rendering, over all loops together.
inline constexpr std::size_t kMaxLoopIterations = 1'000'000;
// Size of the output and of any single string or list built while rendering.
inline constexpr std::size_t kMaxOutputBytes = 32u << 20;
inline constexpr std::size_t kMaxListLength = 1u << 20;
// Nesting of lists and dicts inside one another.
inline constexpr int kMaxNesting = 512;
// The largest range() a template may ask for, as the reference sandbox allows.
inline constexpr long long kMaxRange = 100'000;

}  // namespace Templates::Limits

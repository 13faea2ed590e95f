// FOUNDATION_REQUIRE(condition, message): checks a precondition that a header states and that
// only a programming error can break (a shape that does not match, a call made at the wrong time).
// Builds with FOUNDATION_CHECKS=1 (debug, sanitizer and fuzz builds; see CMakePresets.json) print
// "file:line: precondition failed: condition (message)" to stderr and abort when it is false;
// other builds neither evaluate nor compile anything for it, so checks may sit on hot paths but
// not in inner loops. Input from outside the process is never checked with it: that is refused
// with the caller's error type. Header-only, so that any layer may use it from any thread.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifndef FOUNDATION_CHECKS
#define FOUNDATION_CHECKS 0
#endif

namespace Foundation {

// Whether FOUNDATION_REQUIRE checks this build's preconditions (tests of the checks skip otherwise).
inline constexpr bool kPreconditionsChecked = FOUNDATION_CHECKS != 0;

[[noreturn]] inline void preconditionFailed(const char* condition, const char* file, int line, const char* message) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s (%s)\n", file, line, condition, message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace Foundation

#if FOUNDATION_CHECKS
#define FOUNDATION_REQUIRE(condition, message)                                        \
  ((condition) ? static_cast<void>(0)                                                 \
               : ::Foundation::preconditionFailed(#condition, __FILE__, __LINE__, message))
#else
// Unevaluated, so that what the condition names still counts as used and still has to compile.
#define FOUNDATION_REQUIRE(condition, message) static_cast<void>(sizeof((condition) ? 1 : 0) + sizeof(message))
#endif

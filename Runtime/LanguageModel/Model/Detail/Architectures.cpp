/*
 * Gathers the Architecture objects, each defined in its own family file, into one fixed array that
 * architectures() hands out as a span.
 */
#include "Runtime/LanguageModel/Model/Detail/Architecture.h"

namespace LanguageModel {

extern const Architecture llamaArchitecture;
extern const Architecture mistralArchitecture;
extern const Architecture qwen2Architecture;
extern const Architecture qwen3Architecture;

std::span<const Architecture* const> architectures() {
  // The array is built on the first call and points at objects that live for the whole program, so
  // the span never dangles.
  static const Architecture* const all[] = {&llamaArchitecture, &mistralArchitecture, &qwen2Architecture,
                                            &qwen3Architecture};
  return all;
}

}  // namespace LanguageModel

// Deterministic English-like texts for the hook benchmarks: a dictated text of n words and a
// prompt that repeats it with every tenth word changed (so it is plausible). Single-threaded use.
#pragma once

#include <cstddef>
#include <string>

namespace HookBenchmarkTexts {

std::string dictatedText(std::size_t words);
std::string editedPrompt(std::size_t words);

}  // namespace HookBenchmarkTexts

// Blankness of transcripts and answers: a text is blank when nothing is left after trimming white
// space and newlines from both ends (general category Z, the controls U+0009 to U+000D, and
// U+0085). Pure; any thread.
#pragma once

#include <string_view>

bool isBlankText(std::string_view text);

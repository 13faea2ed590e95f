// The fixed settings of every chat session the inference engine opens (warm-up and rewrite):
// only the instructions and the output-token budget vary. Pure; any thread.
#pragma once

#include <string>

#include "Runtime/LanguageModel/Generation/ChatSession.h"

LanguageModel::ChatSessionSettings tessivoRefineChatSessionSettings(std::string systemPrompt, int maximumOutputTokens);

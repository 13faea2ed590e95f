// Internal to Runtime/LanguageModel/Generation: ParameterCheck, what a chat session checks of its
// GenerateParameters before it exists. Values out of range, and settings this runtime does not
// implement (repetition, presence and frequency penalties; a bounded or quantised key-value cache),
// are refused with std::invalid_argument naming the setting, rather than ignored. Pure functions;
// any thread.
#pragma once

#include "Runtime/LanguageModel/Generation/Detail/Sampler.h"
#include "Runtime/LanguageModel/Generation/GenerateParameters.h"

namespace LanguageModel {

void checkParameters(const GenerateParameters& parameters);

SamplerSettings samplerSettings(const GenerateParameters& parameters);

}  // namespace LanguageModel

/*
 * Validates GenerateParameters by throwing std::invalid_argument at the first bad value: range
 * checks first, then settings this runtime does not support. It then maps the accepted sampling
 * fields onto SamplerSettings.
 */
#include "Runtime/LanguageModel/Generation/Detail/ParameterCheck.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace LanguageModel {
namespace {

void refuse(const std::string& message) { throw std::invalid_argument(message); }

void refuseIfSet(bool set, const char* setting) {
  if (set) refuse(std::string("the ") + setting + " is not supported by this runtime; leave it unset");
}

}  // namespace

void checkParameters(const GenerateParameters& p) {
  if (p.maxTokens && *p.maxTokens < 0) refuse("the output-token budget must not be negative");
  // isfinite rejects NaN and infinity; the negated range tests below reject NaN as well, since
  // every comparison with NaN is false.
  if (!std::isfinite(p.temperature) || p.temperature < 0) refuse("the temperature must be 0 or more");
  if (!(p.topP > 0.0f && p.topP <= 1.0f)) refuse("top-p must be greater than 0 and at most 1");
  if (p.topK < 0) refuse("top-k must not be negative");
  if (!(p.minP >= 0.0f && p.minP < 1.0f)) refuse("min-p must be at least 0 and less than 1");
  if (p.prefillStepSize < 1) refuse("the prefill step size must be at least 1");
  // A setting is refused whenever it holds any value at all.
  refuseIfSet(p.repetitionPenalty.has_value(), "repetition penalty");
  refuseIfSet(p.presencePenalty.has_value(), "presence penalty");
  refuseIfSet(p.frequencyPenalty.has_value(), "frequency penalty");
  refuseIfSet(p.maxKVSize.has_value(), "bounded key-value cache (maxKVSize)");
  refuseIfSet(p.kvBits.has_value(), "quantised key-value cache (kvBits)");
}

// maxTokens and prefillStepSize are not copied here; ResponseProducer puts them into
// GenerationLimits.
SamplerSettings samplerSettings(const GenerateParameters& p) {
  return SamplerSettings{p.temperature, p.topK, p.topP, p.minP, p.seed};
}

}  // namespace LanguageModel

// The fixed settings of every chat session.
#include <gtest/gtest.h>

#include "TessivoRefineXPC/Engine/TessivoRefineChatSessionSettings.h"

namespace {

// The session settings are checked field by field so that any change to a fixed sampling value,
// cache option or template context fails here.
TEST(EngineSessionSettings, EverySessionGetsTheFixedSamplingAndTemplateContext) {
  const LanguageModel::ChatSessionSettings settings = tessivoRefineChatSessionSettings("", 258);
  EXPECT_EQ(settings.instructions, "");  // an empty prompt is still sent as instructions
  const LanguageModel::GenerateParameters& p = settings.parameters;
  EXPECT_EQ(p.maxTokens, 258);
  EXPECT_FLOAT_EQ(p.temperature, 0.3f);
  EXPECT_FLOAT_EQ(p.topP, 1.0f);
  EXPECT_EQ(p.topK, 0);
  EXPECT_FLOAT_EQ(p.minP, 0.0f);
  // All three penalties must be off: the single check fails if any one of them is set.
  EXPECT_FALSE(p.repetitionPenalty || p.presencePenalty || p.frequencyPenalty);
  EXPECT_EQ(p.repetitionContextSize, 20);
  EXPECT_EQ(p.presenceContextSize, 20);
  EXPECT_EQ(p.frequencyContextSize, 20);
  // No key-value bound, key-value bit width or seed may be set.
  EXPECT_FALSE(p.maxKVSize || p.kvBits || p.seed);
  EXPECT_EQ(p.kvGroupSize, 64);
  EXPECT_EQ(p.quantizedKVStart, 0);
  // The prefill step size is compared with a default-constructed value, so the settings keep the
  // library default rather than a number of their own.
  EXPECT_EQ(p.prefillStepSize, LanguageModel::GenerateParameters{}.prefillStepSize);
  // The template context turns thinking off, and the whole additionalContext must equal this
  // one-member object, so any extra key fails.
  const Foundation::JsonValue::Object context{{"enable_thinking", Foundation::JsonValue(false)}};
  EXPECT_EQ(settings.additionalContext, Foundation::JsonValue(context));
}

}  // namespace

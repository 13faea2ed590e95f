#include "Runtime/LanguageModel/Generation/Detail/PromptBuilder.h"

#include <gtest/gtest.h>

#include "tests/Generation/GenerationTestSupport.h"

namespace LanguageModel {
namespace {

// A template may open reasoning itself (the generation prompt ends in <think>); the answer then
// starts inside it. A closed pair at the end, as Qwen3 writes with thinking off, opens nothing.
TEST(PromptBuilder, NoticesAPromptThatEndsInAnOpenReasoningMarker) {
  const auto loaded = Testing::loadFixture("qwen3-tiny");
  const Tokenizer& tokenizer = *loaded->tokenizer();
  const auto endsOpen = [&](const std::string& text) {
    return openReasoningAtEnd(tokenizer, tokenizer.encode(text, false), loaded->markup()).has_value();
  };
  EXPECT_TRUE(endsOpen("<|im_start|>assistant\n<think>\n"));
  EXPECT_TRUE(endsOpen("<think>"));
  EXPECT_FALSE(endsOpen("<|im_start|>assistant\n<think>\n\n</think>\n\n"));
  EXPECT_FALSE(endsOpen("<|im_start|>assistant\n"));
}

}  // namespace
}  // namespace LanguageModel

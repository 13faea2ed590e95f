// One tokenizer shared by several threads gives every thread the same encodings as one thread
// alone (the model's word cache is shared between them).
#include "Runtime/Tokenizers/Tokenizer.h"
#include "tests/Tokenizers/FixtureFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace Tokenizers {
namespace {

TEST(ConcurrentEncodingTest, ThreadsSharingATokenizerGetTheSameIds) {
  const auto tokenizer = Tokenizer::fromJson(Fixtures::smallTokenizerJson());
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 7), 'a') + " ab" + std::string(static_cast<std::size_t>(i % 5), 'b') + " <x>c");
  std::vector<std::vector<std::int32_t>> alone;
  {
    const auto fresh = Tokenizer::fromJson(Fixtures::smallTokenizerJson());
    for (const auto& text : texts) alone.push_back(fresh->encode(text, true));
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (std::size_t i = 0; i < texts.size(); ++i)
          if (tokenizer->encode(texts[i], true) != alone[i] || tokenizer->decode(alone[i], true).empty()) ++mismatches[t];
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace Tokenizers

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudePrompt.h"
#include "ClaudeCodeCore/KORVENDictationMatcher.h"

// First use of the shared tag expression, the NFC data and the per-thread break iterators from
// several threads at once, then steady use: every thread must get the answers one thread gets.
TEST(ConcurrentMatching, ThreadsAgreeWithEachOther) {
  const Foundation::Instant now(1767268800, 0);
  const KORVENLastPaste paste(*Foundation::Uuid::parse("0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B"),
                              "Cre\u0300me bru\u0302le\u0301e for \U0001F468\u200d\U0001F469 tonight", std::nullopt, now);
  const std::string prompt = "<pasted_content id=\"1\">\ncr\u00e8me br\u00fbl\u00e9e for \U0001F468\u200d\U0001F469\n</pasted_content>";
  constexpr int kThreads = 4;
  std::vector<int> matches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        bool plausible = KORVENDictationMatcher::plausible(prompt, paste, now);
        bool normalized = KORVENClaudePrompt::normalize(prompt).find("pasted_content") == std::string::npos;
        matches[static_cast<std::size_t>(t)] += plausible && normalized;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : matches) EXPECT_EQ(count, 50);
}

// One compiled template rendered from several threads at once gives every thread the same text.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"

namespace Templates {
namespace {

// One template, compiled once, is shared by four threads, and each thread renders it 200 times.
TEST(ChatTemplateThreads, RendersConcurrently) {
  // The template uses a namespace counter updated in a loop, a macro and tojson. Render state that
  // leaked between concurrent renders would therefore change the count or the text.
  const auto compiled = ChatTemplate::compile(
      "{% set ns = namespace(n=0) %}{% macro line(m) %}{{ m.role|upper }}: {{ m.content }}\n{% endmacro %}"
      "{% for m in messages %}{{ line(m) }}{% set ns.n = ns.n + 1 %}{% endfor %}{{ ns.n }} {{ messages|tojson }}");
  const auto context = Foundation::JsonValue::parse(
      R"({"messages": [{"role": "system", "content": "s"}, {"role": "user", "content": "u \u00e9"}]})");
  ASSERT_TRUE(context.has_value());
  const std::string expected = compiled.render(*context);
  std::vector<std::thread> threads;
  // There is one counter per thread, and each is written only by its own thread. They are read
  // only after the join, so they need no locking.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        if (compiled.render(*context) != expected) ++mismatches[static_cast<std::size_t>(t)];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  // This also pins the text itself, so wrong output that is identical in every thread still fails.
  EXPECT_EQ(expected, "SYSTEM: s\nUSER: u \u00e9\n2 [{\"role\": \"system\", \"content\": \"s\"}, {\"role\": \"user\", \"content\": \"u \u00e9\"}]");
}

}  // namespace
}  // namespace Templates

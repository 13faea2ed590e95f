#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "tests/Support/SharedFixtures.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/TessivoRefineXPC/CommandLineHost.h"
#include "tests/TessivoRefineXPC/HandStartedService.h"

namespace {

using TestSupport::TemporaryDirectory;

// The trained folder's task: always this system prompt, and each phrase of cases.json rewritten
// to its expected answer with every step's token far above the others, so that the service's
// sampling cannot change the text.
const std::string rewriteTiny = (TestSupport::sharedFixturesDirectory() / "models" / "rewrite-tiny").string();
constexpr const char* systemPrompt = "Rewrite the dictated text with punctuation.";

// One service in "/", as a daemon runs, serves a host per phrase. The host prints the answer
// exactly as the service returned it: the tokenizer's decoder drops the one space that the
// answer's first token begins with, so the text is the expected answer with nothing around it.
TEST(RewriteTiny, TheHostPrintsEachPhraseRewrittenExactly) {
  auto table = Foundation::JsonValue::parse(TestSupport::readFixtureFile(rewriteTiny + "/cases.json"));
  ASSERT_TRUE(table && table->isArray() && !table->asArray().empty()) << rewriteTiny << "/cases.json";

  TemporaryDirectory directory;
  HandStartedService service(REFINE_SERVICE_PATH, directory.path(), "/");
  ASSERT_TRUE(service.serving());
  CommandLineHost host{directory.path(), REFINE_SERVICE_PATH};
  for (const auto& phrase : table->asArray()) {
    auto transcript = phrase.findString("transcript"), expected = phrase.findString("expected");
    ASSERT_TRUE(transcript && expected);
    auto result = host.run("enhance --model '" + rewriteTiny + "' --system-prompt '" + systemPrompt + "'", std::string(*transcript));
    EXPECT_EQ(result.status, 0) << *transcript << ": " << result.errors;
    EXPECT_EQ(result.output, *expected) << *transcript;
  }
  EXPECT_EQ(service.finish(), 0);
}

}  // namespace

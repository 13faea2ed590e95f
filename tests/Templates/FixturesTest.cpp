// Every case of the shared chat-template fixtures rendered in-process: the reference's text byte
// for byte, or a TemplateError where the reference raises. (The command-line check does the same
// through render-chat-template; this one also runs under the sanitizers.)
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"
#include "tests/Support/SharedFixtures.h"

namespace Templates {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = TestSupport::sharedFixturesDirectory() / "templates";

// The fixtures' moment, 2025-07-10T12:00:00, as local time (the reference's strftime_now).
std::time_t fixedMoment(const std::string& text) {
  std::tm local{};
  EXPECT_NE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr) << text;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(Fixtures, EveryCaseRendersAsReference) {
  ASSERT_TRUE(fs::is_directory(kFixtures / "expected")) << kFixtures;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures / "expected")) {
    const auto document = Foundation::JsonValue::parse(TestSupport::readFixtureFile(entry.path()));
    ASSERT_TRUE(document.has_value()) << entry.path();
    const auto compiled = ChatTemplate::compile(TestSupport::readFixtureFile(kFixtures / std::string(*document->findString("template_file"))));
    RenderOptions options;
    options.now = fixedMoment(std::string(*document->findString("fixed_now")));
    for (const auto& testCase : document->find("cases")->asArray()) {
      ++cases;
      const std::string name = entry.path().stem().string() + "/" + std::string(*testCase.findString("id"));
      const auto& expected = *testCase.find("expected");
      if (expected.find("error")) {
        EXPECT_THROW(compiled.render(*testCase.find("context"), options), TemplateError) << name;
      } else {
        try {
          EXPECT_EQ(compiled.render(*testCase.find("context"), options), *expected.findString("output")) << name;
        } catch (const TemplateError& error) {
          ADD_FAILURE() << name << ": " << error.what();
        }
      }
    }
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace Templates

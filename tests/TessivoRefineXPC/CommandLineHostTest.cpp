#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/XPC/TestSupport.h"

namespace {

struct HostRun {
  int status;
  std::string output;
  std::string errors;
};

std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs tessivo-refine with the fake-engine service and a runtime directory of its own.
class CommandLineHostTest : public testing::Test {
 protected:
  HostRun run(const std::string& arguments, const std::string& input = "") {
    auto in = directory.path + "/in", out = directory.path + "/out", err = directory.path + "/err";
    std::ofstream(in) << input;
    auto command = "XDG_RUNTIME_DIR=" + directory.path + " " + TESSIVO_REFINE_PATH + " " + arguments +
                   " --service " + FAKE_ENGINE_SERVICE_PATH + " <" + in + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }
  TemporaryDirectory directory;
};

TEST_F(CommandLineHostTest, EnhancesATranscriptFromTheArgumentsOrStandardInput) {
  auto fromArgument = run("enhance --model /m --system-prompt 'Fix it.' --transcript 'so um yes'");
  EXPECT_EQ(fromArgument.status, 0) << fromArgument.errors;
  EXPECT_EQ(fromArgument.output, "rewritten: so um yes");
  auto fromInput = run("enhance --model /m", "line one\nline two\n");
  EXPECT_EQ(fromInput.status, 0) << fromInput.errors;
  EXPECT_EQ(fromInput.output, "rewritten: line one\nline two\n");
  auto blank = run("enhance --model /m --transcript '  '");
  EXPECT_EQ(blank.output, "  ");
}

TEST_F(CommandLineHostTest, AnErrorReplyIsReportedWithANonZeroStatus) {
  auto prepared = run("prepare --model /m");
  EXPECT_EQ(prepared.status, 0) << prepared.errors;
  auto failed = run("prepare --model /fail");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("The fake model folder could not be read."), std::string::npos) << failed.errors;
  auto empty = run("enhance --model /m --transcript empty");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.errors.find("ZOREROVovuv Refine returned an empty response."), std::string::npos);
  EXPECT_EQ(run("shutdown").status, 0);
}

TEST_F(CommandLineHostTest, UsageErrorsExitWithStatusTwo) {
  for (const char* arguments : {"", "rewrite", "enhance", "enhance --model", "prepare --model /m --colour red"}) {
    auto result = run(arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_NE(result.errors.find("usage: tessivo-refine"), std::string::npos) << arguments;
  }
}

}  // namespace

/*
 * Drives the tessivo-refine command through CommandLineHost against the fake-engine service, each
 * test with its own temporary runtime directory so the host sees only services started there. The
 * fixture's run passes the arguments and standard input through the shell and returns the exit
 * status, the output and the errors. The tests expect status 0 for success, 1 for a service error
 * reply or input the host refuses, and 2 for usage errors. Most tests let the host start the
 * service itself, one checks that nothing is started, and one starts a HandStartedService in
 * another working directory and requires finish to return 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/XPC/Frame.h"
#include "Platform/XPC/ServiceLocation.h"
#include "Shared/TessivoRefineXPCError.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/TessivoRefineXPC/CommandLineHost.h"
#include "tests/TessivoRefineXPC/HandStartedService.h"

namespace {

using TestSupport::TemporaryDirectory;

// Runs tessivo-refine with the fake-engine service and a runtime directory of its own.
class CommandLineHostTest : public testing::Test {
 protected:
  HostRun run(const std::string& arguments, const std::string& input = "") { return host.run(arguments, input); }
  // directory is declared before host, and members are initialised in declaration order, so its
  // path exists when host is built from it.
  TemporaryDirectory directory;
  CommandLineHost host{directory.path(), FAKE_ENGINE_SERVICE_PATH};
};

TEST_F(CommandLineHostTest, EnhancesATranscriptFromTheArgumentsOrStandardInput) {
  auto fromArgument = run("enhance --model /m --system-prompt 'Fix it.' --transcript 'so um yes'");
  EXPECT_EQ(fromArgument.status, 0) << fromArgument.errors;
  // The fake service answers with "rewritten: " followed by the transcript. No newline is added.
  EXPECT_EQ(fromArgument.output, "rewritten: so um yes");
  auto fromInput = run("enhance --model /m", "line one\nline two\n");
  EXPECT_EQ(fromInput.status, 0) << fromInput.errors;
  // A transcript read from standard input is sent whole, including its trailing newline.
  EXPECT_EQ(fromInput.output, "rewritten: line one\nline two\n");
  auto blank = run("enhance --model /m --transcript '  '");
  // A transcript made only of spaces comes back unchanged, without the prefix.
  EXPECT_EQ(blank.output, "  ");
  auto promptFromInput = run("enhance --model /m --system-prompt - --transcript 'so um yes'", "Fix it.");
  EXPECT_EQ(promptFromInput.status, 0) << promptFromInput.errors;
  EXPECT_EQ(promptFromInput.output, "rewritten: so um yes");
}

// The test expects the fake service to refuse the folder /fail and to return nothing for the
// transcript "empty". Both must end with status 1 and the service's message on standard error.
TEST_F(CommandLineHostTest, AnErrorReplyIsReportedWithANonZeroStatus) {
  auto prepared = run("prepare --model /m");
  EXPECT_EQ(prepared.status, 0) << prepared.errors;
  auto failed = run("prepare --model /fail");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("The fake model folder could not be read."), std::string::npos) << failed.errors;
  auto empty = run("enhance --model /m --transcript empty");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.errors.find("ZOREROVovuv Refine returned an empty response."), std::string::npos);
  // This stops the service that the earlier runs started.
  EXPECT_EQ(run("shutdown").status, 0);
}

TEST_F(CommandLineHostTest, ShutdownWithNoServiceRunningSaysSoAndStartsNone) {
  auto result = run("shutdown");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "tessivo-refine: no refine service runs\n");
  // The absence of the socket file shows that shutdown did not start a service only to stop it.
  EXPECT_FALSE(std::filesystem::exists(directory.path() + "/com.tessivo.ZOREROVovuv.RefineXPC.socket"));
}

TEST_F(CommandLineHostTest, UsageErrorsExitWithStatusTwo) {
  for (const char* arguments : {"", "rewrite", "enhance", "enhance --model", "prepare --model /m --colour red",
                                "enhance --model /m --system-prompt -", "enhance --model /m --system-prompt - --transcript -"}) {
    // Standard input is supplied so that a host which went on reading would find text. Status 2
    // and empty output show that it stopped first.
    auto result = run(arguments, "Fix it.\nso um yes\n");
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_NE(result.errors.find("usage: tessivo-refine"), std::string::npos) << arguments;
    EXPECT_EQ(result.output, "") << arguments;
  }
  auto bothFromInput = run("enhance --model /m --system-prompt -");
  EXPECT_NE(bothFromInput.errors.find("the system prompt and the transcript cannot both come from standard input"),
            std::string::npos)
      << bothFromInput.errors;
  // prepare sends no transcript, so its system prompt alone may come from standard input.
  EXPECT_EQ(run("prepare --model /m --system-prompt -", "Fix it.").status, 0);
}

// Input that the host cannot send ends with one line and status 1 before the host connects: no
// socket or lock file ever appears in the runtime directory.
TEST_F(CommandLineHostTest, InputThatCannotBeSentIsRefusedBeforeConnecting) {
  // The input is one byte over the frame payload limit. limit renders that same limit in MiB, so
  // the expected message follows the limit's actual value.
  std::string overTheLimit(XPC::maximumFramePayload + 1, 'w');
  std::string limit = std::to_string(XPC::maximumFramePayload / (1024 * 1024)) + " MiB";
  struct Case {
    std::string arguments;
    std::string input;
    std::string error;
  };
  // The run of quote characters is only half the limit in raw bytes and is still refused. The size
  // check therefore counts more than the raw length of the transcript.
  std::vector<Case> cases = {
      {"enhance --model /m", "so \xff\xfe um", "the transcript is not valid UTF-8"},
      {"enhance --model /m --transcript 'caf\xc3'", "", "the transcript is not valid UTF-8"},
      {"enhance --model /m --system-prompt '\xe2\x82' --transcript yes", "", "the system prompt is not valid UTF-8"},
      {"prepare --model /m --system-prompt -", "\x80", "the system prompt is not valid UTF-8"},
      {"prepare --model '/m\xff'", "", "the model folder path is not valid UTF-8"},
      {"enhance --model /m", overTheLimit, "the transcript is too large to send (a request carries at most " + limit + ")"},
      {"enhance --model /m", std::string(XPC::maximumFramePayload / 2, '"'),
       "the transcript is too large to send (a request carries at most " + limit + ")"},
      {"prepare --model /m --system-prompt -", overTheLimit,
       "the system prompt is too large to send (a request carries at most " + limit + ")"},
  };
  // These are the paths where a connecting host would leave its socket and lock files; they are
  // checked after every case.
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), tessivoRefineServiceIdentifier);
  for (const auto& [arguments, input, error] : cases) {
    auto result = run(arguments, input);
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.errors, "tessivo-refine: " + error + "\n") << arguments;
    EXPECT_FALSE(std::filesystem::exists(location.socketPath) || std::filesystem::exists(location.lockPath)) << arguments;
  }
}

// The command is built by hand because run always redirects standard input from a file. Here
// standard input comes from the root directory, and reading it fails with "Is a directory".
TEST_F(CommandLineHostTest, StandardInputThatCannotBeReadIsAnError) {
  auto errors = directory.path() + "/err";
  auto command = "XDG_RUNTIME_DIR=" + directory.path() + " " + TESSIVO_REFINE_PATH + " enhance --model /m --service " +
                 FAKE_ENGINE_SERVICE_PATH + " </ 2>" + errors;
  int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  std::ifstream file(errors);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "tessivo-refine: cannot read standard input: Is a directory");
}

// A service that runs in one directory serves a host in another: the host sends the model folder
// as an absolute path made from its own working directory.
TEST_F(CommandLineHostTest, ARelativeModelFolderIsTakenFromTheHostsWorkingDirectory) {
  std::filesystem::create_directories(directory.path() + "/a");
  std::filesystem::create_directories(directory.path() + "/b/sub");
  // The service runs in a while the host runs in b. A model path resolved by the service would
  // point under a and fail the comparison.
  HandStartedService service(FAKE_ENGINE_SERVICE_PATH, directory.path(), directory.path() + "/a");
  ASSERT_TRUE(service.serving());
  auto b = directory.path() + "/b";
  // The fake service answers the transcript model-path with the folder it received. The host drops
  // "./", doubled slashes and a trailing slash but keeps "..", as in b/../b/model. An empty model
  // gives b itself, and an absolute path is sent unchanged, "/./" included.
  for (const auto& [model, sent] : std::vector<std::pair<std::string, std::string>>{
           {"./model", b + "/model"}, {"model/", b + "/model"}, {"sub/.//model", b + "/sub/model"},
           {"../b/model", b + "/../b/model"}, {"''", b}, {"/abs/./model", "/abs/./model"}}) {
    auto result = host.run("enhance --model " + model + " --transcript model-path", "", b);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, sent) << model;
  }
  EXPECT_EQ(service.finish(), 0);
}

}  // namespace

// The refine service program over a fake engine, for the process tests. The engine answers
// without a model: a blank transcript comes back unchanged, "slow:<ms>" waits that long (ending
// early with a cancellation error when its request is cancelled), "empty" fails with the
// empty-response error, "model-path" answers with the model folder's path as the engine got it,
// a prepare of "/fail" fails; everything else is rewritten as
// "rewritten: <transcript>". With `--events <file>` it appends one line per engine event there.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/Cancellation.h"
#include "Shared/TessivoRefineInferenceError.h"
#include "TessivoRefineXPC/Service/TessivoRefineServiceMain.h"

namespace {

using Concurrency::Task;

std::string eventsPath;

void logEvent(const std::string& event) {
  if (eventsPath.empty()) return;
  int file = ::open(eventsPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return;
  auto line = event + "\n";
  [[maybe_unused]] auto written = ::write(file, line.data(), line.size());
  ::close(file);
}

// Waits without holding a thread; false when the waiting task was cancelled first.
Task<bool> delay(int milliseconds) {
  auto [stream, continuation] = Concurrency::AsyncStream<int>::make();
  std::thread([continuation = continuation, milliseconds] {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    continuation.yield(1);
  }).detach();
  auto element = co_await stream.next();
  co_return element.has_value();
}

class FakeEngine final : public Concurrency::Actor, public TessivoRefineInferenceEngineInterface {
 public:
  Task<void> prepare(std::filesystem::path modelDirectory, std::string) override {
    if (modelDirectory == "/fail") throw std::runtime_error("The fake model folder could not be read.");
    co_return;
  }

  Task<std::string> enhance(std::string transcript, std::filesystem::path modelDirectory, std::string) override {
    if (transcript.find_first_not_of(" \t\n\r") == std::string::npos) co_return transcript;
    if (transcript == "model-path") co_return modelDirectory.string();
    if (transcript.starts_with("slow:")) {
      // Awaited into a local: GCC 12 miscompiles an actor coroutine with a co_await inside an if
      // condition (it hangs on entry, even on paths that never reach it).
      bool finished = co_await delay(std::stoi(transcript.substr(5)));
      if (!finished) {
        logEvent("cancelled " + transcript);
        throw Concurrency::CancellationError();
      }
    }
    if (transcript == "empty") throw TessivoRefineInferenceError(TessivoRefineInferenceError::emptyOutput);
    logEvent("enhanced " + transcript);
    co_return "rewritten: " + transcript;
  }

  Task<void> unload() override {
    logEvent("unload");
    co_return;
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--events") == 0) eventsPath = argv[i + 1];
  return runTessivoRefineService([] { return std::make_shared<FakeEngine>(); });
}

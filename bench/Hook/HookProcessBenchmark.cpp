// Whole-process wall time of korven-claude-hook for a 2,000-word prompt that matches a 2,000-word
// paste (it publishes an entry each run), next to cat reading the same input: the two run in
// turn, so that both see the same load of the machine, and the run reports cat's time and the
// ratio (goal: at most 1.5). Also the program's start alone, without options.
#include <benchmark/benchmark.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JsonWriter.h"
#include "bench/Hook/BenchmarkTexts.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

constexpr std::size_t kWords = 2000;

// The record (dated now), the hook's input and the inbox, in a temporary folder.
struct HookSetting {
  TestSupport::TemporaryDirectory folder;
  std::string record = folder / "last-paste.json";
  std::string input = folder / "input.json";
  std::string inbox = folder / "inbox";

  HookSetting() {
    KORVENLastPaste paste(Foundation::Uuid::random(), HookBenchmarkTexts::dictatedText(kWords), "com.example.app",
                          Foundation::Instant::now());
    Foundation::Files::writeFile(record, KORVENClaudeCodeJSON::encoder().encode(paste));
    Foundation::JsonValue hookInput(Foundation::JsonValue::Object{
        {"session_id", "0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b"},
        {"hook_event_name", "UserPromptSubmit"},
        {"prompt", HookBenchmarkTexts::editedPrompt(kWords)}});
    Foundation::Files::writeFile(input, Foundation::writeJson(hookInput));
  }
};

// Runs `program` once with the setting's input on standard input and its output discarded.
int runOnce(const std::string& program, const std::vector<std::string>& arguments, const HookSetting& setting) {
  int in = open(setting.input.c_str(), O_RDONLY | O_CLOEXEC);
  int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int status = TestSupport::runAndWait(program, arguments, {in, discard, discard});
  close(in);
  close(discard);
  return status;
}

double secondsToRun(const std::string& program, const std::vector<std::string>& arguments, const HookSetting& setting) {
  const auto start = std::chrono::steady_clock::now();
  runOnce(program, arguments, setting);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HookProcess(benchmark::State& state) {
  HookSetting setting;
  std::vector<std::string> arguments{"--record", setting.record, "--inbox", setting.inbox};
  benchmark::IterationCount published = 0;
  double hookSeconds = 0, catSeconds = 0;
  for (auto _ : state) {
    const double seconds = secondsToRun(HOOK_PROGRAM, arguments, setting);
    state.SetIterationTime(seconds);
    hookSeconds += seconds;
    catSeconds += secondsToRun("/bin/cat", {}, setting);
    for (const auto& entry : std::filesystem::directory_iterator(setting.inbox)) {
      std::filesystem::remove(entry.path());
      ++published;
    }
  }
  if (published != state.iterations()) state.SkipWithError("the hook did not publish an entry on every run");
  state.counters["cat_ms"] = catSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["hook_over_cat"] = hookSeconds / catSeconds;
}

// The same program without its options: it exits before reading anything, so this is the floor
// that starting the program sets.
void BM_HookProcessStartOnly(benchmark::State& state) {
  HookSetting setting;
  for (auto _ : state) runOnce(HOOK_PROGRAM, {}, setting);
}

}  // namespace

BENCHMARK(BM_HookProcess)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HookProcessStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

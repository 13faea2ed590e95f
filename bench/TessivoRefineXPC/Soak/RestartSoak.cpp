// Restart soak of the refine service: real tessivo-refine hosts against the real service on the
// trained model rewrite-tiny, first one rewrite after another (each host connects while the
// service of the one before may still be ending), then bursts of hosts from parallel loops, each
// burst followed by a wait until the service has ended. Every host must succeed with the model's
// known answer (or its blank transcript back), and every service must end with status 0.
//   TessivoRefineRestartSoak [--rewrites N] [--loops N] [--bursts N] [--hosts-per-loop N] [--model DIR]
//                            [--host tessivo-refine] [--service TessivoRefineXPC]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bench/TessivoRefineXPC/Soak/SoakSupport.h"
#include "tests/Support/SharedFixtures.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

struct Tally {
  std::mutex mutex;
  long hosts = 0;
  long failures = 0;
  std::map<std::string, long> failureKinds;

  void add(const Soak::HostRun& run, const std::string& expected) {
    std::lock_guard lock(mutex);
    ++hosts;
    if (run.status == 0 && run.output == expected) return;
    ++failures;
    auto kind = run.status != 0 ? run.errors.substr(0, run.errors.find('\n')) : "wrong output: " + run.output;
    ++failureKinds[kind];
  }
};

struct Options {
  explicit Options(const Soak::CommandLine& line)
      : rewrites(line.number("rewrites", 2000)),
        loops(line.number("loops", 8)),
        bursts(line.number("bursts", 10)),
        hostsPerLoop(line.number("hosts-per-loop", 25)),
        model(line.text("model", (TestSupport::sharedFixturesDirectory() / "models" / "rewrite-tiny").string())),
        host(line.text("host", TESSIVO_REFINE_PATH)),
        service(line.text("service", TESSIVO_REFINE_SERVICE_PATH)) {}
  long rewrites, loops, bursts, hostsPerLoop;
  std::string model, host, service;
};

Soak::HostRun enhance(const Options& options, const std::string& runtime, const std::string& transcript) {
  return Soak::runHost(options.host,
                       {"enhance", "--model", options.model, "--system-prompt", Soak::rewriteSystemPrompt, "--transcript",
                        transcript, "--service", options.service},
                       runtime);
}

void printRow(const char* phase, const Tally& tally, long starts, long nonZero, double seconds) {
  std::printf("| %-34s | %7ld | %8ld | %14ld | %19ld | %8.1f |\n", phase, tally.hosts, tally.failures, starts, nonZero, seconds);
  for (const auto& [kind, count] : tally.failureKinds) std::printf("|   failure x%ld: %s\n", count, kind.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options{Soak::CommandLine(argc, argv)};
  auto cases = Soak::rewriteCases(options.model);
  // XDG_RUNTIME_DIR of every process the soak starts, so its service never meets another.
  TestSupport::TemporaryDirectory runtime;
  Soak::ServiceWatch services;
  std::printf("| %-34s | %7s | %8s | %14s | %19s | %8s |\n", "phase", "hosts", "failures", "service starts",
              "non-zero exit status", "seconds");
  std::printf("|%s|\n", std::string(110, '-').c_str());
  bool clean = true;

  {
    Tally tally;
    std::vector<int> statuses;
    auto started = std::chrono::steady_clock::now();
    for (long i = 0; i < options.rewrites; ++i) {
      const auto& rewrite = cases[static_cast<std::size_t>(i) % cases.size()];
      tally.add(enhance(options, runtime.path(), rewrite.transcript), rewrite.expected);
      auto ended = services.reapEnded();
      statuses.insert(statuses.end(), ended.begin(), ended.end());
    }
    clean &= services.waitUntilNoneRuns(std::chrono::seconds(30), statuses);
    long nonZero = std::count_if(statuses.begin(), statuses.end(), [](int status) { return status != 0; });
    printRow("rewrites back to back", tally, static_cast<long>(statuses.size()), nonZero,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    clean &= tally.failures == 0 && nonZero == 0;
  }

  Tally tally;
  long starts = 0, nonZero = 0, burstsEndedClean = 0;
  auto started = std::chrono::steady_clock::now();
  for (long burst = 0; burst < options.bursts; ++burst) {
    std::vector<std::thread> loops;
    for (long loop = 0; loop < options.loops; ++loop)
      loops.emplace_back([&, loop] {
        std::mt19937 random(static_cast<unsigned>(burst * 1000 + loop));
        for (long host = 0; host < options.hostsPerLoop; ++host) {
          // Half the hosts send a blank transcript, which comes back at once with no model.
          if (random() % 2 == 0) {
            tally.add(enhance(options, runtime.path(), " "), " ");
          } else {
            const auto& rewrite = cases[random() % cases.size()];
            tally.add(enhance(options, runtime.path(), rewrite.transcript), rewrite.expected);
          }
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
      });
    for (auto& loop : loops) loop.join();
    std::vector<int> statuses;
    bool ended = services.waitUntilNoneRuns(std::chrono::seconds(30), statuses);
    burstsEndedClean += ended && !statuses.empty() && std::count(statuses.begin(), statuses.end(), 0) == static_cast<long>(statuses.size());
    starts += static_cast<long>(statuses.size());
    nonZero += std::count_if(statuses.begin(), statuses.end(), [](int status) { return status != 0; });
  }
  char phase[64];
  std::snprintf(phase, sizeof phase, "%ld bursts x %ld loops x %ld hosts", options.bursts, options.loops, options.hostsPerLoop);
  printRow(phase, tally, starts, nonZero, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  std::printf("bursts after which the service had ended with status 0: %ld of %ld\n", burstsEndedClean, options.bursts);
  clean &= tally.failures == 0 && nonZero == 0 && burstsEndedClean == options.bursts;
  std::printf("%s\n", clean ? "PASS" : "FAIL");
  return clean ? 0 : 1;
}

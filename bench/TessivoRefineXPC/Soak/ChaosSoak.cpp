// Chaos soak of the refine service: for a given time, parallel hosts (TessivoRefineSoakHost) send
// prepares, rewrites, blank rewrites, bad documents, prepares of a missing folder and shutdowns at
// random, and some are killed at a random moment; services come and go as the hosts do. Every
// request whose host was not killed must get its reply. Then, on one long-lived service held by a
// connection of the soak itself, 100 prepare/unload cycles must leave its resident memory within
// 5% of the level before them.
//   TessivoRefineChaosSoak [--minutes N] [--hosts N] [--model DIR] [--warmup N (100)] [--cycles N (100)]
//                          [--host TessivoRefineSoakHost] [--service TessivoRefineXPC]
#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "Platform/Foundation/Uuid.h"
#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "bench/TessivoRefineXPC/Soak/SoakSupport.h"
#include "tests/Support/SharedFixtures.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

struct Options {
  explicit Options(const Soak::CommandLine& line)
      : minutes(line.number("minutes", 10)),
        hosts(line.number("hosts", 6)),
        warmup(line.number("warmup", 100)),
        cycles(line.number("cycles", 100)),
        model(line.text("model", (TestSupport::sharedFixturesDirectory() / "models" / "rewrite-tiny").string())),
        host(line.text("host", TESSIVO_REFINE_SOAK_HOST_PATH)),
        service(line.text("service", TESSIVO_REFINE_SERVICE_PATH)) {}
  long minutes, hosts, warmup, cycles;
  std::string model, host, service;
};

struct KindTally {
  long hosts = 0, sent = 0, replies = 0, lost = 0, killedBeforeReply = 0;
};

const std::vector<std::string> kinds{"prepare", "enhance", "blank", "bad-prepare", "bad-enhance", "missing-model", "shutdown"};

// One prepare and one shutdown (which replies once the model is unloaded) on a new connection.
bool prepareAndUnload(const XPC::ServiceLocation& location, const Options& options) {
  auto connection = XPC::connectToService(location, XPC::ActivatedProgram{options.service, {}});
  TessivoRefineXPCRemoteProxy proxy(connection);
  connection->resume();
  std::promise<bool> prepared;
  proxy.prepare(TessivoRefinePrepareRequest{Foundation::Uuid::random(), options.model, Soak::rewriteSystemPrompt}.encode(),
                XPC::ErrorReply([&](std::optional<XPC::Error> error) { prepared.set_value(!error); }));
  bool succeeded = prepared.get_future().get();
  std::promise<void> unloaded;
  proxy.shutdown(XPC::EmptyReply([&] { unloaded.set_value(); }));
  unloaded.get_future().wait();
  connection->invalidate();
  return succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  Options options{Soak::CommandLine(argc, argv)};
  // XDG_RUNTIME_DIR of every process the soak starts, so its service never meets another.
  TestSupport::TemporaryDirectory runtime;
  Soak::ServiceWatch services;
  std::mutex mutex;
  std::map<std::string, KindTally> tallies;
  std::vector<std::string> lostReports;

  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(options.minutes);
  std::vector<std::thread> hosts;
  for (long slot = 0; slot < options.hosts; ++slot)
    hosts.emplace_back([&, slot] {
      std::mt19937 random(static_cast<unsigned>(slot) * 7919u + 1u);
      while (std::chrono::steady_clock::now() < end) {
        const auto& kind = kinds[random() % kinds.size()];
        std::optional<std::chrono::microseconds> killAfter;
        if (random() % 4 == 0) killAfter = std::chrono::microseconds(random() % 200000);
        auto run = Soak::runHost(options.host, {kind, options.model, options.service}, runtime.path(), killAfter);
        bool sent = run.output.find("sent\n") != std::string::npos;
        bool replied = run.output.find("reply\n") != std::string::npos;
        std::lock_guard lock(mutex);
        auto& tally = tallies[kind];
        ++tally.hosts;
        tally.sent += sent;
        tally.replies += replied;
        if (sent && !replied && run.killed) {
          ++tally.killedBeforeReply;
        } else if (sent && !replied) {
          ++tally.lost;
          lostReports.push_back(kind + ": status " + std::to_string(run.status) + " " + run.output + run.errors);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
      }
    });
  for (auto& host : hosts) host.join();
  std::vector<int> statuses;
  bool ended = services.waitUntilNoneRuns(std::chrono::seconds(30), statuses);

  KindTally total;
  std::printf("| %-13s | %6s | %6s | %7s | %4s | %24s |\n", "request", "hosts", "sent", "replies", "lost",
              "killed before the reply");
  std::printf("|%s|\n", std::string(78, '-').c_str());
  for (const auto& [kind, tally] : tallies) {
    std::printf("| %-13s | %6ld | %6ld | %7ld | %4ld | %24ld |\n", kind.c_str(), tally.hosts, tally.sent, tally.replies,
                tally.lost, tally.killedBeforeReply);
    total.hosts += tally.hosts, total.sent += tally.sent, total.replies += tally.replies, total.lost += tally.lost,
        total.killedBeforeReply += tally.killedBeforeReply;
  }
  std::printf("| %-13s | %6ld | %6ld | %7ld | %4ld | %24ld |\n", "all", total.hosts, total.sent, total.replies, total.lost,
              total.killedBeforeReply);
  for (const auto& report : lostReports) std::printf("lost: %s\n", report.c_str());
  long nonZero = std::count_if(statuses.begin(), statuses.end(), [](int status) { return status != 0; });
  std::printf("service starts: %zu, non-zero exit statuses: %ld, all ended afterwards: %s\n", statuses.size(), nonZero,
              ended ? "yes" : "no");

  // The long-lived service: held by an anchor connection that sends nothing.
  auto location = XPC::ServiceLocation::inDirectory(runtime.path(), tessivoRefineServiceIdentifier);
  auto anchor = XPC::connectToService(location, XPC::ActivatedProgram{options.service, {}});
  TessivoRefineXPCRemoteProxy anchorProxy(anchor);
  anchor->resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto running = services.running();
  if (running.size() != 1) {
    std::printf("FAIL: %zu services run beside the anchor\n", running.size());
    return 1;
  }
  pid_t service = running.front();
  // A new service grows for its first hundred or so connections while each new connection thread
  // gets a malloc arena of its own (glibc keeps up to eight per core) and keeps it; the level
  // before is taken once that has settled.
  auto beforeAny = Soak::residentKiB(service).value_or(0);
  bool prepared = prepareAndUnload(location, options);
  auto afterFirst = Soak::residentKiB(service).value_or(0);
  for (long cycle = 1; cycle < options.warmup; ++cycle) prepared &= prepareAndUnload(location, options);
  auto before = Soak::residentKiB(service).value_or(0);
  for (long cycle = 0; cycle < options.cycles; ++cycle) prepared &= prepareAndUnload(location, options);
  auto after = Soak::residentKiB(service).value_or(0);
  double change = 100.0 * static_cast<double>(after - before) / static_cast<double>(before);
  std::printf("\n| resident memory of the long-lived service            | KiB      |\n|%s|\n", std::string(66, '-').c_str());
  std::printf("| %-52s | %8ld |\n", "before any prepare", beforeAny);
  std::printf("| %-52s | %8ld |\n", "after 1 prepare/unload cycle", afterFirst);
  std::printf("| %-52s | %8ld |\n", ("after " + std::to_string(options.warmup) + " cycles (the level before)").c_str(), before);
  std::printf("| %-52s | %8ld |\n", ("after " + std::to_string(options.cycles) + " more cycles").c_str(), after);
  std::printf("change against the level before: %+.2f%%; every prepare succeeded: %s; same service throughout: %s\n", change,
              prepared ? "yes" : "no", services.running() == running ? "yes" : "no");
  anchor->invalidate();
  std::vector<int> last;
  services.waitUntilNoneRuns(std::chrono::seconds(30), last);

  std::printf("the long-lived service ended with status: %s\n", last.size() == 1 ? std::to_string(last[0]).c_str() : ("none of " + std::to_string(last.size())).c_str());
  bool clean = total.lost == 0 && nonZero == 0 && ended && prepared && std::abs(change) <= 5.0 &&
               last == std::vector<int>{0};
  std::printf("%s\n", clean ? "PASS" : "FAIL");
  return clean ? 0 : 1;
}

/*
 * Implements both sides of socket activation. A launcher builds a LaunchPlan of argv and
 * environment before fork, then forks. The child moves the listening socket to descriptor 3,
 * writes its pid into LISTEN_PID and execs. A close-on-exec status pipe tells the parent the
 * result: a successful exec closes it, and a failure writes errno into it. The detached path forks
 * twice, and the parent reaps the short-lived intermediate child; takeActivatedSocket is the
 * service side, reading and clearing the variables.
 */
#include "Platform/XPC/Activation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace XPC {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

constexpr const char* handedOverVariable = "LISTEN_HANDED_OVER";

// Inherited activation variables are dropped so the child sees only the ones this launcher sets,
// with no LISTEN_FDNAMES or hand-over flag left over from this process's own environment.
bool isActivationVariable(std::string_view entry) {
  return entry.starts_with("LISTEN_PID=") || entry.starts_with("LISTEN_FDS=") || entry.starts_with("LISTEN_FDNAMES=") ||
         entry.starts_with("LISTEN_HANDED_OVER=");
}

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls are
// allowed, so the child only fills in its own pid.
struct LaunchPlan {
  std::vector<std::string> argumentStorage;
  std::vector<char*> argv;
  std::vector<std::string> environmentStorage;
  std::vector<char*> envp;
  // The child writes its pid digits after this prefix, in place, because it must not allocate
  // after fork. 32 bytes hold the 11-character prefix, the digits of any positive long and the
  // terminator.
  char listenPid[32] = "LISTEN_PID=";
  int listeningSocket = -1;
  int statusPipe = -1;  // write end; closed by a successful exec, receives errno otherwise
  bool detached = false;

  LaunchPlan(const ActivatedProgram& program, int socket, bool detach) : listeningSocket(socket), detached(detach) {
    argumentStorage.push_back(program.executable);
    argumentStorage.insert(argumentStorage.end(), program.arguments.begin(), program.arguments.end());
    // argv points into argumentStorage's strings, so argumentStorage must not grow once this loop
    // has run. The same holds for envp and environmentStorage below.
    for (auto& argument : argumentStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (char** entry = environ; *entry; ++entry)
      if (!isActivationVariable(*entry)) environmentStorage.emplace_back(*entry);
    environmentStorage.emplace_back("LISTEN_FDS=1");
    if (detached) environmentStorage.emplace_back(std::string(handedOverVariable) + "=1");
    for (auto& entry : environmentStorage) envp.push_back(entry.data());
    // The last entry points into the plan itself and is completed by the child after fork.
    envp.push_back(listenPid);
    envp.push_back(nullptr);
  }
};

// Formatting for the child without allocation. Digits come out least significant first into a
// scratch array and are then copied in reverse. For example, 4021 is stored as "1204" and written
// as "4021".
void writeDecimal(char* out, long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

// Sends the errno of the failed step to the parent through the pipe. It then leaves with _exit, so
// no atexit handlers run and no copied stdio buffers are flushed in the child.
[[noreturn]] void failInChild(int statusPipe) {
  int error = errno;
  [[maybe_unused]] auto written = ::write(statusPipe, &error, sizeof error);
  ::_exit(127);
}

// Runs in the forked child: becomes the service.
[[noreturn]] void execAsActivated(LaunchPlan& plan) {
  if (plan.detached) {
    ::setsid();
    // Like any daemon: nothing may depend on where the host happened to be.
    if (::chdir("/") != 0) failInChild(plan.statusPipe);
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) failInChild(plan.statusPipe);
    for (int stream = 0; stream <= 2; ++stream)
      if (::dup2(null, stream) < 0) failInChild(plan.statusPipe);
    // Closed only when above 2, since otherwise the descriptor is one of the standard streams just
    // set.
    if (null > 2) ::close(null);
  }
  // If the socket already is descriptor 3, dup2 would change nothing and leave close-on-exec set,
  // so the flag is cleared explicitly. Otherwise dup2 makes a copy without the flag.
  if (plan.listeningSocket == firstActivatedDescriptor) {
    if (::fcntl(firstActivatedDescriptor, F_SETFD, 0) < 0) failInChild(plan.statusPipe);
  } else if (::dup2(plan.listeningSocket, firstActivatedDescriptor) < 0) {
    failInChild(plan.statusPipe);
  }
  writeDecimal(plan.listenPid + std::strlen("LISTEN_PID="), static_cast<long>(::getpid()));
  ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  failInChild(plan.statusPipe);
}

// Waits until the child's exec has either succeeded (the pipe closes) or failed (errno arrives).
int awaitExec(int statusReadEnd) {
  int error = 0;
  ssize_t received;
  do {
    received = ::read(statusReadEnd, &error, sizeof error);
  } while (received < 0 && errno == EINTR);
  ::close(statusReadEnd);
  // A full errno value means exec failed. End of file means exec closed the pipe, which is
  // reported as 0, and a short read is also reported as 0.
  return received == sizeof error ? error : 0;
}

pid_t startProgram(const ActivatedProgram& program, int listeningSocket, bool detached) {
  if (listeningSocket < 0) throwErrno(EBADF, "listening socket");
  LaunchPlan plan(program, listeningSocket, detached);
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) throwErrno(errno, "pipe");
  // The child's descriptor 3 is the socket, so the status pipe must lie above it.
  for (int& end : status) {
    // An end at or below 3 would be taken over by the socket's dup2 in the child. F_DUPFD_CLOEXEC
    // copies it to the lowest free descriptor from 4 up and keeps close-on-exec.
    if (end > firstActivatedDescriptor) continue;
    int moved = ::fcntl(end, F_DUPFD_CLOEXEC, firstActivatedDescriptor + 1);
    ::close(end);
    end = moved;
  }
  // A failed move leaves -1 in that end.
  if (status[0] < 0 || status[1] < 0) throwErrno(EMFILE, "pipe");
  plan.statusPipe = status[1];
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    ::close(status[0]);
    ::close(status[1]);
    throwErrno(error, "fork");
  }
  if (child == 0) {
    ::close(status[0]);
    // In the attached case the forked child execs directly, so the pid returned is the service's
    // own.
    if (!detached) execAsActivated(plan);
    // The intermediate child starts the service and ends at once, so the service is not ours.
    pid_t service = ::fork();
    if (service < 0) failInChild(plan.statusPipe);
    if (service == 0) execAsActivated(plan);
    ::_exit(0);
  }
  ::close(status[1]);
  int error = awaitExec(status[0]);
  // The detached path reaps the intermediate child, which exits right after its fork. A child
  // whose exec failed is reaped too. A running attached child is left for the caller to wait for.
  if (detached || error != 0) {
    int ignored;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (error != 0) throwErrno(error, "start \"" + program.executable + "\"");
  // In the detached case this is the pid of the intermediate child, already reaped;
  // launchActivatedService discards it.
  return child;
}

}  // namespace

std::optional<ActivatedSocket> takeActivatedSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* count = std::getenv("LISTEN_FDS");
  const char* handedOver = std::getenv(handedOverVariable);
  // strtol yields 0 for text that is not a number, and that never equals this process's pid, so a
  // malformed LISTEN_PID counts as not for us.
  bool forUs = pid && count && std::strtol(pid, nullptr, 10) == static_cast<long>(::getpid()) &&
               std::strtol(count, nullptr, 10) >= 1;
  bool ownedAlone = handedOver && std::string_view(handedOver) == "1";
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  ::unsetenv(handedOverVariable);
  // The variables were removed above on both paths, so processes this one starts never inherit
  // them.
  if (!forUs) return std::nullopt;
  // Descriptor 3 is marked close-on-exec so it does not pass into programs this service starts. If
  // marking it fails, the socket is not taken.
  if (::fcntl(firstActivatedDescriptor, F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;
  return ActivatedSocket{UniqueFd(firstActivatedDescriptor), ownedAlone};
}

pid_t spawnActivatedChild(const ActivatedProgram& program, int listeningSocket) {
  return startProgram(program, listeningSocket, false);
}

void launchActivatedService(const ActivatedProgram& program, int listeningSocket) {
  startProgram(program, listeningSocket, true);
}

}  // namespace XPC

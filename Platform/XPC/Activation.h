// Socket activation, as systemd's convention has it: the launcher passes a listening socket as
// descriptor 3 with LISTEN_FDS=1 and LISTEN_PID=<the service's pid> in the environment. The
// service side takes the socket over; the launcher side starts a program that way.
// A launcher like systemd keeps its copy of the socket, so connections still waiting when the
// service ends are there for the next instance. A launcher that keeps none (a host starting the
// service detached) adds LISTEN_HANDED_OVER=1: the service then owns the socket alone, and
// whatever waits on it when the service ends would be lost with it.
// takeActivatedSocket() belongs at the start of main, before other threads exist (it edits the
// environment); the launch functions may be called from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/XPC/UnixSocket.h"

namespace XPC {

inline constexpr int firstActivatedDescriptor = 3;

struct ActivatedSocket {
  UniqueFd socket;
  bool ownedAlone = false;  // the launcher handed it over and keeps no copy
};

// The socket passed by the launcher when LISTEN_PID names this process and LISTEN_FDS is at least
// 1, made close-on-exec, with the variables removed from the environment; nothing otherwise.
std::optional<ActivatedSocket> takeActivatedSocket();

struct ActivatedProgram {
  std::string executable;
  std::vector<std::string> arguments;  // after argv[0], which is the executable
};

// Starts the program as a child of this process with `listeningSocket` passed as its activated
// socket, which the caller may keep as systemd does; its standard streams are this process's. Returns its pid once it has started (exec
// succeeded). Throws std::system_error when it cannot be started.
pid_t spawnActivatedChild(const ActivatedProgram& program, int listeningSocket);

// Starts the program detached from this process, as a daemon (not its child, in a session of its
// own, working directory /, standard streams on /dev/null), with `listeningSocket` handed over
// for good as its activated socket: close it once this returns. Returns once it has started;
// throws std::system_error when it cannot be started.
void launchActivatedService(const ActivatedProgram& program, int listeningSocket);

}  // namespace XPC

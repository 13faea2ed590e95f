// The service program's entry: takes the service listener (the socket passed by activation, or
// one it binds itself), accepts connections with TessivoRefineXPCListenerDelegate and serves until
// the last connection has gone and nothing waits on the socket, when the process exits with
// status 0. Call it from main, before any other thread starts. It returns only when it cannot
// serve: 0 after one line on standard error when another service already listens on the socket
// (which it leaves alone), 1 when no listening socket can be had.
#pragma once

#include "TessivoRefineXPC/Service/TessivoRefineInferenceEngineInterface.h"

int runTessivoRefineService(TessivoRefineInferenceEngineFactory makeEngine);

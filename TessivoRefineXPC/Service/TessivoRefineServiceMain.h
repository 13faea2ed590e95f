// The service program's entry: takes the service listener (the socket passed by activation, or
// one it binds itself), accepts connections with TessivoRefineXPCListenerDelegate and serves until
// the last connection has gone, when the process exits with status 0. Call it from main, before
// any other thread starts; it does not return while the listener works, and returns 1 when no
// listening socket can be had.
#pragma once

#include "TessivoRefineXPC/Service/TessivoRefineInferenceEngineInterface.h"

int runTessivoRefineService(TessivoRefineInferenceEngineFactory makeEngine);

// TessivoRefineXPC: the refine service program. Started by socket activation (systemd's socket
// unit, or a host that found no service running), or by hand, when it binds the socket itself; it
// serves until its last connection has gone and then exits with status 0. Each connection gets
// its own engine over the CPU runtime's model loader and the compute layer's memory controls.
#include "TessivoRefineXPC/Engine/DefaultInferenceEngine.h"
#include "TessivoRefineXPC/Service/TessivoRefineServiceMain.h"

int main() {
  return runTessivoRefineService([] { return makeTessivoRefineInferenceEngine(); });
}

// The inference engine as the service program makes it, one per connection: over the CPU
// runtime's model loader and the compute layer's memory controls. Any thread.
#pragma once

#include <memory>

#include "TessivoRefineXPC/Engine/TessivoRefineInferenceEngine.h"

std::shared_ptr<TessivoRefineInferenceEngine> makeTessivoRefineInferenceEngine();

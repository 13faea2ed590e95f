#include "TessivoRefineXPC/Engine/MlxComputeFacilities.h"

#include "Runtime/Compute/MlxApi.h"

// The status codes are dropped: the engine's release never fails, and a failed wait leaves
// nothing for it to undo.

void MlxComputeFacilities::setCacheLimit(std::size_t bytes) { mlx_set_cache_limit(nullptr, bytes); }

void MlxComputeFacilities::clearCache() { mlx_clear_cache(); }

void MlxComputeFacilities::synchronizeDefaultStream() { mlx_synchronize(mlx_default_stream()); }

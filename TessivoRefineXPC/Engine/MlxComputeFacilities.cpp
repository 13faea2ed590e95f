#include "TessivoRefineXPC/Engine/MlxComputeFacilities.h"

#include <malloc.h>

#include "Runtime/Compute/MlxApi.h"

// The status codes are dropped: the engine's release never fails, and a failed wait leaves
// nothing for it to undo.

void MlxComputeFacilities::setCacheLimit(std::size_t bytes) { mlx_set_cache_limit(nullptr, bytes); }

// Buffers live in ordinary process memory here, so memory the C library keeps after they are
// freed (the tokenizer's tables, the key-value cache) is handed back to the system as well.
void MlxComputeFacilities::clearCache() {
  mlx_clear_cache();
  malloc_trim(0);
}

void MlxComputeFacilities::synchronizeDefaultStream() { mlx_synchronize(mlx_default_stream()); }

// The C entry points through which the engine manages the compute layer's memory and waits for
// its work, under the names of the mlx C API: the buffer-cache limit, clearing the cache, the
// default stream and synchronisation. Each returns 0 on success and 1 on failure (nothing is
// printed, the process is not ended). Callable from any thread.
#pragma once

#include <stddef.h>  // NOLINT: C header on purpose

#ifdef __cplusplus
extern "C" {
#endif

// A handle to a stream; copies refer to the same stream and need no freeing.
typedef struct mlx_stream_ {
  void* ctx;
} mlx_stream;

// Sets the most bytes of released buffers kept for reuse (0 disables the cache) and writes the
// previous limit to *res (when res is not null). Cached buffers above the new limit are freed.
int mlx_set_cache_limit(size_t* res, size_t limit);

// Returns every cached buffer to the system.
int mlx_clear_cache(void);

// The stream on which model work runs.
mlx_stream mlx_default_stream(void);

// Blocks until all work queued on `stream` so far has finished; 1 if any of it failed.
int mlx_synchronize(mlx_stream stream);

#ifdef __cplusplus
}
#endif

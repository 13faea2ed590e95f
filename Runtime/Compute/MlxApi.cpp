/*
 * Thin C wrappers over the shared allocator and the default stream; exceptions from
 * synchronisation become 1.
 */
#include "Runtime/Compute/MlxApi.h"

#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/Stream.h"

extern "C" {

int mlx_set_cache_limit(size_t* res, size_t limit) {
  const size_t previous = Compute::Allocator::shared().setCacheLimit(limit);
  if (res) *res = previous;
  return 0;
}

int mlx_clear_cache(void) {
  Compute::Allocator::shared().clearCache();
  return 0;
}

mlx_stream mlx_default_stream(void) { return mlx_stream{&Compute::Stream::defaultStream()}; }

int mlx_synchronize(mlx_stream stream) {
  // A null handle fails without touching any stream.
  if (!stream.ctx) return 1;
  try {
    static_cast<Compute::Stream*>(stream.ctx)->synchronize();
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // extern "C"

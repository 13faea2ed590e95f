// TessivoRefineComputeFacilities: the compute layer's process-wide memory and stream controls as
// the inference engine uses them: the buffer-cache limit, clearing the cache, and waiting for the
// default stream. An interface, so that the engine's release order can be checked against a
// recording fake; MlxComputeFacilities is the real one. Every engine of the process shares what
// these calls act on. Implementations may be called from any thread.
#pragma once

#include <cstddef>

class TessivoRefineComputeFacilities {
 public:
  virtual ~TessivoRefineComputeFacilities() = default;

  // The most bytes of released buffers kept for reuse; 0 keeps none.
  virtual void setCacheLimit(std::size_t bytes) = 0;
  // Returns every cached buffer to the system.
  virtual void clearCache() = 0;
  // Blocks until all work queued on the default stream so far has finished.
  virtual void synchronizeDefaultStream() = 0;
};

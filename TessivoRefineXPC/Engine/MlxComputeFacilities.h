// MlxComputeFacilities: TessivoRefineComputeFacilities over the compute layer's mlx C entry
// points (Runtime/Compute/MlxApi.h). Stateless; any thread.
#pragma once

#include "TessivoRefineXPC/Engine/TessivoRefineComputeFacilities.h"

class MlxComputeFacilities final : public TessivoRefineComputeFacilities {
 public:
  void setCacheLimit(std::size_t bytes) override;
  void clearCache() override;
  void synchronizeDefaultStream() override;
};

// The kernel tables this processor can run, for tests that check each of them.
#pragma once

#include <vector>

#include "Runtime/Compute/Kernels/KernelTable.h"

inline std::vector<const Compute::Kernels::KernelTable*> supportedTables() {
  std::vector<const Compute::Kernels::KernelTable*> tables{&Compute::Kernels::portableKernels()};
  if (Compute::Kernels::avx2Supported()) tables.push_back(&Compute::Kernels::avx2Kernels());
  if (Compute::Kernels::avx512Supported()) tables.push_back(&Compute::Kernels::avx512Kernels());
  return tables;
}

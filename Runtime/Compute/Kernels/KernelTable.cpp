#include "Runtime/Compute/Kernels/KernelTable.h"

#include <cstdlib>
#include <string_view>

namespace Compute::Kernels {
namespace {

const KernelTable& chooseKernels() {
  const char* requested = std::getenv("COMPUTE_KERNELS");
  const std::string_view wanted = requested ? requested : "";
  if (wanted == "portable") return portableKernels();
  if (wanted != "avx2" && wanted != "avx512" && avx512Bf16Supported()) return avx512Bf16Kernels();
  if (wanted != "avx2" && avx512Supported()) return avx512Kernels();
  if (avx2Supported()) return avx2Kernels();
  return portableKernels();
}

}  // namespace

const KernelTable& activeKernels() {
  static const KernelTable& table = chooseKernels();
  return table;
}

}  // namespace Compute::Kernels

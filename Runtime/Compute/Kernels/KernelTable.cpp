/*
 * Picks the kernel table once per process from the processor's features and COMPUTE_KERNELS. It
 * also lays out coded inputs as tiled int16 pairs for the coded affine product.
 */
#include "Runtime/Compute/Kernels/KernelTable.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace Compute::Kernels {
namespace {

const KernelTable& chooseKernels() {
  const char* requested = std::getenv("COMPUTE_KERNELS");
  const std::string_view wanted = requested ? requested : "";
  if (wanted == "portable") return portableKernels();
  // An unset or unrecognised value behaves like the empty string and takes the best supported
  // table. "avx512" rules out only the bf16 table, "avx2" rules out both AVX-512 tables, and any
  // request still falls back when unsupported.
  if (wanted != "avx2" && wanted != "avx512" && avx512Bf16Supported()) return avx512Bf16Kernels();
  if (wanted != "avx2" && avx512Supported()) return avx512Kernels();
  if (avx2Supported()) return avx2Kernels();
  return portableKernels();
}

}  // namespace

void tileCodedPairs(const std::int16_t* codes, std::size_t tokens, std::size_t cols, std::int32_t* out) {
  FOUNDATION_REQUIRE(cols % 2 == 0, "codes come in whole pairs");
  const std::size_t pairs = cols / 2;
  // Tokens past the last whole tile of 8 are not written. For example, 19 tokens fill 2 tiles and
  // leave 3.
  for (std::size_t tile = 0; tile < tokens / codedTileTokens; ++tile)
    for (std::size_t t = 0; t < codedTileTokens; ++t) {
      const std::int16_t* row = codes + (tile * codedTileTokens + t) * cols;
      std::int32_t* column = out + tile * pairs * codedTileTokens + t;
      // Copies two int16 codes as one int32 bit pattern through memcpy, so neither pointer's
      // alignment or type matters.
      for (std::size_t pair = 0; pair < pairs; ++pair) std::memcpy(column + pair * codedTileTokens, row + 2 * pair, 4);
    }
}

const KernelTable& activeKernels() {
  // chooseKernels runs only on the first call; later calls return the same table.
  static const KernelTable& table = chooseKernels();
  return table;
}

}  // namespace Compute::Kernels

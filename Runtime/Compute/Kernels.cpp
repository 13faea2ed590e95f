/*
 * Runs the model's dense operations on the thread pool through the active kernel table:
 * projections of token rows by weight matrices, gated projections, row gathers, RMS normalization,
 * softmax, and causal attention over a key-value cache. prepareWeight repacks quantized 4- and
 * 8-bit matrices into panels once, and preparedSize gives the storage that takes. For each
 * projection call, ProjectionInputs first builds the input forms the kernels read (a bf16-rounded
 * copy and a CodedInput); the work is then cut into 16-row units spread over threads. Attention
 * takes a per-token path for short runs and a blocked path for batches.
 */
#include "Runtime/Compute/Kernels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Platform/Foundation/Precondition.h"
#include "Runtime/Compute/AffineCodes.h"
#include "Runtime/Compute/AffinePanels.h"
#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/Kernels/KernelTable.h"
#include "Runtime/Compute/Profile.h"
#include "Runtime/Compute/ThreadPool.h"

namespace Compute {
namespace {

constexpr std::size_t rowsPerUnit = 16;  // the smallest share of a projection one thread takes
// rmsNorm gives each thread about this many elements; with a width of 4096 that is 4 tokens per
// share.
constexpr std::size_t elementGrain = 16384;
constexpr std::size_t minimumRoundedTokens = 4;  // one token is bound by memory: keep f32 products

using MatmulKernel = void (*)(const Kernels::MatmulArgs&);

MatmulKernel matmulKernel(const Kernels::KernelTable& kernels, DType dtype) {
  switch (dtype) {
    case DType::F32: return kernels.matmulF32;
    case DType::F16: return kernels.matmulF16;
    case DType::BF16: return kernels.matmulBF16;
  }
  // Reached only for a value outside the enumerators.
  return kernels.matmulF32;
}

// Whether a matrix is what WeightMatrix and AffineQuantization describe: data for its rows, and
// codes of a supported width in groups that divide its rows.
bool wellFormed(const WeightMatrix& matrix) {
  // A null data pointer passes only for a matrix of zero bytes.
  if (matrix.data == nullptr && matrix.byteSize() != 0) return false;
  if (!matrix.quantized()) return true;
  const AffineQuantization& q = matrix.quantization;
  const bool supportedBits = q.bits == 2 || q.bits == 3 || q.bits == 4 || q.bits == 5 || q.bits == 6 || q.bits == 8;
  const bool supportedGroup = q.groupSize == 32 || q.groupSize == 64 || q.groupSize == 128;
  // The group width must divide cols, the row length, and both scales and biases must be present.
  // Widths other than 4 and 8 pass here but keep the row layout, because preparedSize skips them.
  return supportedBits && supportedGroup && matrix.cols % q.groupSize == 0 && q.scales && q.biases;
}

std::size_t unitsOf(const Projection& projection) {
  // A matrix of 4100 rows gives 257 units, the last of which holds 4 rows.
  return (projection.weight->rows + rowsPerUnit - 1) / rowsPerUnit;
}

// The input of one project() call in the coded form the quantized kernels read, made once for
// all its quantized projections (see AffineMatmulArgs). Its parts share one buffer: a single
// token's projection takes one trip to the allocator, not one per part.
class CodedInput {
 public:
  CodedInput(const Kernels::KernelTable& kernels, const float* input, std::size_t tokens, std::size_t cols,
             std::span<const Projection> projections) {
    // Without an encoder, or with no projection in panels, the object stays empty: every pointer
    // is null and no buffer is taken.
    if (!kernels.encodeAffineInput) return;
    // Only matrices in panels are read through the coded input; the others take the floats.
    const auto inPanels = [](const Projection& projection) {
      return projection.weight->quantized() && projection.weight->quantization.layout == AffineLayout::Panels;
    };
    if (std::none_of(projections.begin(), projections.end(), inPanels)) return;
    const ProfileScope profile("codeInput");
    tokens_ = tokens;
    // The input is encoded in blocks of 32 elements, each with its own sum.
    blocks_ = cols / 32;
    // tiles is rounded down, so tokens past the last whole tile are not tiled. A tile holds cols /
    // 2 int32 values per token, one for each pair of 16-bit codes.
    const std::size_t tiles = tokens / Kernels::codedTileTokens, tileSize = Kernels::codedTileTokens * cols / 2;
    std::size_t bytes = 0;
    const auto part = [&](std::size_t size) {  // the offset of a part, 64-byte aligned
      const std::size_t offset = bytes;
      // Each part is rounded up to 64 bytes, so a 4-byte scale still takes 64. Every part
      // therefore starts 64-byte aligned, because the allocator aligns the buffer itself to 64.
      bytes += (size + 63) / 64 * 64;
      return offset;
    };
    const std::size_t codesAt = part(tokens * cols * sizeof(std::int16_t));
    const std::size_t tiledAt = part(tiles * tileSize * sizeof(std::int32_t));
    const std::size_t scalesAt = part(tokens * sizeof(float));
    const std::size_t blockSumsAt = part(tokens * blocks_ * sizeof(float));
    // This is indexed by groupSize / 32, so only slots 1, 2 and 4 are used; all three parts are
    // reserved even when some are never filled.
    std::size_t groupSumsAt[groupSizes] = {};
    for (const std::size_t blocksPerGroup : {1, 2, 4}) groupSumsAt[blocksPerGroup] = part(tokens * (blocks_ / blocksPerGroup) * sizeof(float));
    storage_ = Buffer(bytes);
    auto* base = storage_.as<unsigned char>();
    codes_ = reinterpret_cast<std::int16_t*>(base + codesAt);
    tiled_ = reinterpret_cast<std::int32_t*>(base + tiledAt);
    scales_ = reinterpret_cast<float*>(base + scalesAt);
    blockSums_ = reinterpret_cast<float*>(base + blockSumsAt);
    for (const std::size_t blocksPerGroup : {1, 2, 4}) groupSums_[blocksPerGroup] = reinterpret_cast<float*>(base + groupSumsAt[blocksPerGroup]);
    // One token per share; each share writes only its own codes, scale and block sums.
    threadPool().parallelFor(tokens, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t t = begin; t < end; ++t)
        kernels.encodeAffineInput(input + t * cols, cols, codes_ + t * cols, scales_ + t, blockSums_ + t * blocks_);
    });
    // Group sums come after the encoding pass because they read the scales and block sums it
    // writes. They are made once for each group size that some panel projection uses.
    bool made[groupSizes] = {};
    for (const auto& projection : projections) {
      const std::size_t blocksPerGroup = projection.weight->quantization.groupSize / 32;
      if (!inPanels(projection) || made[blocksPerGroup]) continue;
      makeGroupSums(blocksPerGroup);
      made[blocksPerGroup] = true;
    }
    // Tiling reads the codes written above; share i covers the tokens from i * codedTileTokens
    // onward.
    threadPool().parallelFor(tiles, 1, [&](std::size_t begin, std::size_t end) {
      Kernels::tileCodedPairs(codes_ + begin * Kernels::codedTileTokens * cols, (end - begin) * Kernels::codedTileTokens,
                              cols, tiled_ + begin * tileSize);
    });
  }

  std::int16_t* codes() const { return codes_; }
  std::int32_t* tiled() const { return tiled_; }
  float* scales() const { return scales_; }

  // The sums of each token's input over groups of `groupSize` (32, 64 or 128), divided by the
  // token's scale.
  const float* groupSums(std::size_t groupSize) const { return groupSums_[groupSize / 32]; }

 private:
  void makeGroupSums(std::size_t blocksPerGroup) {
    float* sums = groupSums_[blocksPerGroup];
    // cols of 4096 gives 128 blocks; with groupSize 128 (4 blocks per group) that is 32 groups per
    // token.
    const std::size_t groups = blocks_ / blocksPerGroup;
    for (std::size_t t = 0; t < tokens_; ++t)
      for (std::size_t g = 0; g < groups; ++g) {
        float sum = 0.0f;
        for (std::size_t b = 0; b < blocksPerGroup; ++b) sum += blockSums_[t * blocks_ + g * blocksPerGroup + b];
        // A scale of 0 or below yields a sum of 0 instead of a division by that scale.
        sums[t * groups + g] = scales_[t] > 0.0f ? sum / scales_[t] : 0.0f;
      }
  }

  std::size_t tokens_ = 0, blocks_ = 0;
  Buffer storage_;
  std::int16_t* codes_ = nullptr;
  std::int32_t* tiled_ = nullptr;
  float* scales_ = nullptr;
  float* blockSums_ = nullptr;
  static constexpr std::size_t groupSizes = 5;
  float* groupSums_[groupSizes] = {};  // by groupSize / 32: 1, 2 and 4
};

}  // namespace

std::size_t preparedSize(const WeightMatrix& matrix) {
  // 0 means there is nothing to do: the matrix is unquantized, the kernels have no panel support,
  // the width is not 4 or 8, or the matrix is already in panels.
  if (!matrix.quantized() || !Kernels::activeKernels().affinePanels || !panelsSupport(matrix.quantization) ||
      matrix.quantization.layout == AffineLayout::Panels)
    return 0;
  // Codes first, then scales, then the same number of bytes for biases.
  return panelCodeBytes(matrix) + 2 * panelScaleBytes(matrix);
}

WeightMatrix prepareWeight(const WeightMatrix& matrix, void* storage, const RowsCopied& copied) {
  // When no preparation applies, the matrix is returned unchanged, still pointing at its source,
  // and storage is not touched.
  if (preparedSize(matrix) == 0) return matrix;
  FOUNDATION_REQUIRE(wellFormed(matrix), "the matrix to prepare is well formed");
  FOUNDATION_REQUIRE(storage && reinterpret_cast<std::uintptr_t>(storage) % 64 == 0, "prepared storage is 64-byte aligned");
  const std::size_t codeBytes = panelCodeBytes(matrix), scaleBytes = panelScaleBytes(matrix);
  // storage holds codes, scales and biases back to back; the result borrows it, so the storage
  // must outlive the prepared matrix.
  auto* codes = static_cast<unsigned char*>(storage);
  // In steps of panels, so that a caller giving back the source as it goes holds little of both.
  constexpr std::size_t panelsPerStep = 256;
  const std::size_t panels = panelCount(matrix.rows);
  // With 10000 rows (625 panels) the steps cover panels [0, 256), [256, 512) and [512, 625),
  // reported as rows [0, 4096), [4096, 8192) and [8192, 10000).
  for (std::size_t first = 0; first < panels; first += panelsPerStep) {
    const std::size_t last = std::min(panels, first + panelsPerStep);
    // Each share gets at least 16 panels and writes only its own panels' parts of the three
    // regions.
    threadPool().parallelFor(last - first, 16, [&](std::size_t begin, std::size_t end) {
      packPanels(matrix, first + begin, first + end, codes, codes + codeBytes, codes + codeBytes + scaleBytes);
    });
    // packPanels reads only the rows of the panels it is given, so later steps never return to the
    // rows reported here.
    if (copied) copied(first * panelRows, std::min(matrix.rows, last * panelRows));
  }
  // A copy of the descriptor with data, scales, biases and layout switched to the panels; shape,
  // bits and group size are unchanged.
  WeightMatrix prepared = matrix;
  prepared.data = codes;
  prepared.quantization.scales = codes + codeBytes;
  prepared.quantization.biases = codes + codeBytes + scaleBytes;
  prepared.quantization.layout = AffineLayout::Panels;
  return prepared;
}

namespace {

// The inputs of one product call as the kernels read them, made once for all its projections:
// the input rounded to bf16 (batches against bf16 weights, on processors with bf16 products)
// and the coded input (quantized matrices in panels). rows() then runs one projection's rows
// [rowBegin, rowEnd) for every token, on the calling thread.
class ProjectionInputs {
 public:
  // Members are initialized in declaration order, which runs checkedInput before rounded_ and
  // coded_, both of which dereference the first projection's weight.
  ProjectionInputs(const Kernels::KernelTable& kernels, const float* input, std::size_t tokens,
                   std::span<const Projection> projections)
      : kernels_(kernels), input_(checkedInput(input, projections)), tokens_(tokens),
        roundedProducts_(roundsInput(kernels, tokens, projections)),
        rounded_(roundedProducts_ ? tokens * projections.front().weight->cols * sizeof(std::uint16_t) : 0),
        coded_(kernels, input, tokens, projections.front().weight->cols, projections) {
    if (roundedProducts_) {
      const ProfileScope roundingProfile("roundInput");
      const std::size_t cols = projections.front().weight->cols;
      // Each token's row is rounded to bf16 separately into rounded_, which holds tokens * cols
      // values.
      threadPool().parallelFor(tokens, 1, [&](std::size_t begin, std::size_t end) {
        kernels.roundToBf16(input + begin * cols, (end - begin) * cols, rounded_.as<std::uint16_t>() + begin * cols);
      });
    }
    // Each projection's weight bytes are counted once per call, however many threads read them.
    if (Profile::enabled())
      for (const auto& projection : projections) Profile::addBytesRead(static_cast<double>(projection.weight->bytesRead()));
  }

  void rows(const Projection& projection, std::size_t rowBegin, std::size_t rowEnd) const {
    const WeightMatrix& weight = *projection.weight;
    // Every quantized matrix goes to the one affine kernel together with all the coded parts;
    // those parts are null when no projection in the call is in panels.
    if (weight.quantized()) {
      kernels_.matmulAffine({input_, coded_.codes(), coded_.tiled(), coded_.scales(),
                             coded_.groupSums(weight.quantization.groupSize), tokens_, &weight, rowBegin, rowEnd,
                             projection.output, weight.rows, projection.bias, projection.accumulate});
      return;
    }
    // The output row stride is weight.rows: each token's outputs form one row of rows values, and
    // this call fills columns rowBegin..rowEnd of it.
    const Kernels::MatmulArgs args{input_,      rounded_.as<std::uint16_t>(), weight.cols,
                                   tokens_,     weight.data,                  weight.cols,
                                   rowBegin,    rowEnd,                       projection.output,
                                   weight.rows, projection.bias,              projection.accumulate};
    // The rounded input is used only for unquantized bf16 weights; an F32 or F16 matrix in the
    // same call still reads the floats.
    const bool useRounded = roundedProducts_ && weight.dtype == DType::BF16;
    (useRounded ? kernels_.matmulBF16Rounded : matmulKernel(kernels_, weight.dtype))(args);
  }

 private:
  // The input, once the projections are checked (before any member reads them).
  static const float* checkedInput(const float* input, std::span<const Projection> projections) {
    FOUNDATION_REQUIRE(input != nullptr && !projections.empty(), "a projection has an input");
    // A null first weight gives a width of 0 here, and the all_of check below then fails on that
    // projection instead of dereferencing it.
    const std::size_t width = projections.front().weight ? projections.front().weight->cols : 0;
    FOUNDATION_REQUIRE(std::all_of(projections.begin(), projections.end(),
                                   [&](const Projection& p) {
                                     return p.weight && wellFormed(*p.weight) && p.weight->cols == width && p.output;
                                   }),
                       "projections of one input read well-formed matrices of its width into an output");
    return input;
  }

  static bool roundsInput(const Kernels::KernelTable& kernels, std::size_t tokens,
                          std::span<const Projection> projections) {
    // A single token is never rounded. Batches of 4 or more are rounded when the kernel exists and
    // some projection has plain bf16 weights.
    if (!kernels.matmulBF16Rounded || tokens < minimumRoundedTokens) return false;
    return std::any_of(projections.begin(), projections.end(), [](const Projection& projection) {
      return !projection.weight->quantized() && projection.weight->dtype == DType::BF16;
    });
  }

  const Kernels::KernelTable& kernels_;
  const float* input_;
  std::size_t tokens_;
  bool roundedProducts_;
  Buffer rounded_;
  CodedInput coded_;
};

}  // namespace

void project(const float* input, std::size_t tokens, std::span<const Projection> projections) {
  if (tokens == 0 || projections.empty()) return;
  const ProfileScope profile("project");
  const ProjectionInputs inputs(Kernels::activeKernels(), input, tokens, projections);
  std::size_t totalUnits = 0;
  for (const auto& projection : projections) totalUnits += unitsOf(projection);
  // The units of all projections form one range, so a thread's share can span the end of one
  // matrix and the start of the next.
  threadPool().parallelFor(totalUnits, 1, [&](std::size_t begin, std::size_t end) {
    std::size_t firstUnit = 0;
    for (const auto& projection : projections) {
      const std::size_t units = unitsOf(projection);
      // Example: rows of 4096 and 1024 give 256 and 64 units, and share [250, 260) runs rows
      // 4000..4096 of the first matrix and rows 0..64 of the second.
      const std::size_t from = std::max(begin, firstUnit), to = std::min(end, firstUnit + units);
      if (from < to)
        inputs.rows(projection, (from - firstUnit) * rowsPerUnit,
                    std::min(projection.weight->rows, (to - firstUnit) * rowsPerUnit));
      firstUnit += units;
    }
  });
}

void projectGated(const float* input, std::size_t tokens, const Projection& gate, const Projection& up,
                  GateActivation activation, float* out) {
  if (tokens == 0) return;
  const ProfileScope profile("project");
  const auto& kernels = Kernels::activeKernels();
  // Accumulation is refused because gate.output and up.output serve as scratch that combine reads
  // right after this thread writes them.
  FOUNDATION_REQUIRE(gate.weight && up.weight && gate.weight->rows == up.weight->rows && out &&
                         !gate.accumulate && !up.accumulate,
                     "gated projections read matrices of one shape into fresh outputs");
  const Projection both[] = {gate, up};
  const ProjectionInputs inputs(kernels, input, tokens, both);
  // Any activation other than SiLU uses gelu.
  const auto combine = activation == GateActivation::SiLU ? kernels.swiglu : kernels.gelu;
  const std::size_t rows = gate.weight->rows;
  // A unit is 16 rows of both matrices: twice the work of a unit of project().
  threadPool().parallelFor(unitsOf(gate), 1, [&](std::size_t begin, std::size_t end) {
    const std::size_t rowBegin = begin * rowsPerUnit, rowEnd = std::min(rows, end * rowsPerUnit);
    // One thread computes both matrices for the same rows before combining them, so no thread
    // waits on another.
    inputs.rows(gate, rowBegin, rowEnd);
    inputs.rows(up, rowBegin, rowEnd);
    // For each token, the rowBegin..rowEnd slices of gate and up combine into the same slice of
    // out; all three are tokens x rows.
    for (std::size_t t = 0; t < tokens; ++t)
      combine(gate.output + t * rows + rowBegin, up.output + t * rows + rowBegin, rowEnd - rowBegin,
              out + t * rows + rowBegin);
  });
}

void gatherRows(const WeightMatrix& matrix, std::span<const std::int32_t> indices, float* out) {
  FOUNDATION_REQUIRE(wellFormed(matrix), "the matrix to gather from is well formed");
  FOUNDATION_REQUIRE(std::all_of(indices.begin(), indices.end(),
                                 [&](std::int32_t index) { return index >= 0 && static_cast<std::size_t>(index) < matrix.rows; }),
                     "every index names a row of the matrix");
  const ProfileScope profile("gather");
  // Each share gets at least 8 indices. Output row i belongs to indices[i], and a repeated index
  // simply produces the same row twice.
  threadPool().parallelFor(indices.size(), 8, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto index = static_cast<std::size_t>(indices[i]);
      if (matrix.quantized()) {
        dequantizeRow(matrix, index, out + i * matrix.cols);
      } else {
        // Unquantized rows are converted from their dtype, one row every rowBytes() bytes.
        convertToFloat(matrix.dtype, static_cast<const unsigned char*>(matrix.data) + index * matrix.rowBytes(),
                       matrix.cols, out + i * matrix.cols);
      }
    }
  });
}

void rmsNorm(const float* x, const float* weight, std::size_t tokens, std::size_t width, float eps, float* out) {
  const ProfileScope profile("rmsNorm");
  const auto& kernels = Kernels::activeKernels();
  // Grain: max(1, 16384 / width) tokens; a width of 0 is treated as 1 so the division is defined.
  threadPool().parallelFor(tokens, std::max<std::size_t>(1, elementGrain / std::max<std::size_t>(width, 1)),
                           [&](std::size_t begin, std::size_t end) {
                             for (std::size_t t = begin; t < end; ++t)
                               kernels.rmsNorm(x + t * width, weight, eps, width, out + t * width);
                           });
}

// Runs on the calling thread, without a profile scope.
void softmax(float* x, std::size_t n) { Kernels::activeKernels().softmax(x, n); }

namespace {

// One token at a time, the query heads that share a kv head together: their scores against the
// cached keys as one product and the weighted sums of the values, each cached row read once for
// the group.
void attendOneByOne(const Kernels::KernelTable& kernels, const float* queries, std::size_t tokens,
                    std::size_t firstPosition, const float* keys, const float* values, std::size_t capacity,
                    const AttentionShape& shape, float* output) {
  // heads 32 and kvHeads 8 give a groupSize of 4; the four query heads of one kv head sit next to
  // each other in a token's row.
  const std::size_t groupSize = shape.heads / shape.kvHeads;
  const std::size_t rowWidth = shape.heads * shape.headDim;
  threadPool().parallelFor(tokens * shape.kvHeads, 1, [&](std::size_t begin, std::size_t end) {
    // Sized for the largest visible count, firstPosition + tokens, which the last token reaches;
    // allocated once per share.
    std::vector<float> scores(groupSize * (firstPosition + tokens));
    for (std::size_t item = begin; item < end; ++item) {
      const std::size_t token = item / shape.kvHeads, kvHead = item % shape.kvHeads;
      // Causal: token 2 with firstPosition 10 sees positions 0..12, 13 in all.
      const std::size_t visible = firstPosition + token + 1;
      const float* groupQueries = queries + token * rowWidth + kvHead * groupSize * shape.headDim;
      const float* headKeys = keys + kvHead * capacity * shape.headDim;
      const float* headValues = values + kvHead * capacity * shape.headDim;
      // The group's queries act as groupSize input rows of stride headDim, and the head's cached
      // keys act as weight rows 0..visible, giving score rows of stride visible.
      kernels.matmulF32({groupQueries, nullptr, shape.headDim, groupSize, headKeys, shape.headDim, 0, visible,
                         scores.data(), visible, nullptr, false});
      for (std::size_t g = 0; g < groupSize; ++g) {
        float* row = scores.data() + g * visible;
        for (std::size_t j = 0; j < visible; ++j) row[j] *= shape.scale;
        kernels.softmax(row, visible);
      }
      float* groupOutput = output + token * rowWidth + kvHead * groupSize * shape.headDim;
      // Zeroed first because addWeightedRows adds into the output.
      std::fill(groupOutput, groupOutput + groupSize * shape.headDim, 0.0f);
      kernels.addWeightedRows(groupOutput, shape.headDim, scores.data(), visible, groupSize, headValues, visible,
                              shape.headDim);
    }
  });
}

constexpr std::size_t attentionTokenBlock = 16;

// A batch of queries: per head and block of queries, the scores as one product with the keys,
// then the weighted sums of the values (the cache rows read once for the block), both over the
// positions the block's last query sees. Masked (future) positions get probability 0.
void attendInBlocks(const Kernels::KernelTable& kernels, const float* queries, std::size_t tokens,
                    std::size_t firstPosition, const float* keys, const float* values, std::size_t capacity,
                    const AttentionShape& shape, float* output) {
  const std::size_t groupSize = shape.heads / shape.kvHeads;
  const std::size_t rowWidth = shape.heads * shape.headDim;
  const std::size_t positions = firstPosition + tokens;
  // Queries go in blocks of 16: 40 tokens give 3 blocks, the last of which holds 8.
  const std::size_t blocks = (tokens + attentionTokenBlock - 1) / attentionTokenBlock;
  threadPool().parallelFor(shape.heads * blocks, 1, [&](std::size_t begin, std::size_t end) {
    // Room for 16 queries with up to positions scores each.
    std::vector<float> scores(attentionTokenBlock * positions);
    for (std::size_t item = begin; item < end; ++item) {
      const std::size_t head = item / blocks, block = item % blocks;
      // Query head h reads kv head h / groupSize.
      const std::size_t kvHead = head / groupSize;
      const std::size_t first = block * attentionTokenBlock;
      const std::size_t count = std::min(attentionTokenBlock, tokens - first);
      // Example: with firstPosition 0, block 1 (tokens 16..31) has visibleToLast 32; token 16 sees
      // 17 positions, and scores 17..31 of its row are zeroed.
      const std::size_t visibleToLast = firstPosition + first + count;
      // One head's queries across the block lie rowWidth apart, which is the input stride passed
      // to the product.
      const float* blockQueries = queries + first * rowWidth + head * shape.headDim;
      // Rows of visibleToLast scores: those past a query's own position are 0.
      kernels.matmulF32({blockQueries, nullptr, rowWidth, count, keys + kvHead * capacity * shape.headDim, shape.headDim,
                         0, visibleToLast, scores.data(), visibleToLast, nullptr, false});
      for (std::size_t t = 0; t < count; ++t) {
        float* row = scores.data() + t * visibleToLast;
        const std::size_t visible = firstPosition + first + t + 1;
        for (std::size_t j = 0; j < visible; ++j) row[j] *= shape.scale;
        kernels.softmax(row, visible);
        // Zeroing the future scores lets a single addWeightedRows over visibleToLast positions
        // serve every query in the block.
        std::fill(row + visible, row + visibleToLast, 0.0f);
      }
      float* blockOutput = output + first * rowWidth + head * shape.headDim;
      // Only this head's headDim slice of each query row is cleared, because other heads' items
      // write the rest.
      for (std::size_t t = 0; t < count; ++t) std::fill_n(blockOutput + t * rowWidth, shape.headDim, 0.0f);
      kernels.addWeightedRows(blockOutput, rowWidth, scores.data(), visibleToLast, count,
                              values + kvHead * capacity * shape.headDim, visibleToLast, shape.headDim);
    }
  });
}

}  // namespace

void attention(const float* queries, std::size_t tokens, std::size_t firstPosition, const float* keys,
               const float* values, std::size_t capacity, const AttentionShape& shape, float* output) {
  FOUNDATION_REQUIRE(shape.kvHeads > 0 && shape.heads % shape.kvHeads == 0 && shape.headDim > 0,
                     "query heads are a whole multiple of the key-value heads");
  FOUNDATION_REQUIRE(firstPosition + tokens <= capacity, "the cache holds every position attended to");
  const ProfileScope profile("attention");
  const auto& kernels = Kernels::activeKernels();
  // Fewer than 8 tokens take the per-token path; 8 or more use blocks of 16 tokens.
  if (tokens < attentionTokenBlock / 2)
    attendOneByOne(kernels, queries, tokens, firstPosition, keys, values, capacity, shape, output);
  else
    attendInBlocks(kernels, queries, tokens, firstPosition, keys, values, capacity, shape, output);
}

}  // namespace Compute

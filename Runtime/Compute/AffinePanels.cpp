/*
 * Converts 4- and 8-bit affine-quantized matrices from the row layout into the panel layout
 * described in the header, and reads single rows back out of panels. packPanels passes each 32-bit
 * code word through toPanelWord, which puts even-indexed codes before odd ones, and transposes
 * each panel's scales and biases from [row][group] to [group][row]. dequantizePanelRow undoes both
 * steps: it finds the row's lane in each block and maps word positions back through
 * codeAtPosition. The two byte-size functions give the buffer sizes packPanels writes into, and
 * all memory is the caller's.
 */
#include "Runtime/Compute/AffinePanels.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Compute {
namespace {

std::size_t codesPerWord(unsigned bits) { return 32 / bits; }

// Position m of a panel word holds code `codeAtPosition(m)` of its run: evens first, then odds.
std::size_t codeAtPosition(std::size_t m, std::size_t perWord) {
  const std::size_t half = perWord / 2;
  // For 4-bit codes (perWord 8), positions 0..3 hold codes 0, 2, 4, 6 and positions 4..7 hold
  // codes 1, 3, 5, 7, which is the inverse of the shuffle in toPanelWord.
  return m < half ? 2 * m : 2 * (m - half) + 1;
}

// A row word of codes in natural order as a panel word.
std::uint32_t toPanelWord(std::uint32_t word, unsigned bits) {
  // Bytes b0 b1 b2 b3 become b0 b2 b1 b3, so the even codes 0 and 2 fill the low half and the odd
  // codes 1 and 3 fill the high half.
  if (bits == 8) return (word & 0xff0000ffu) | ((word & 0x0000ff00u) << 8) | ((word & 0x00ff0000u) >> 8);
  const auto gatherNibbles = [](std::uint32_t nibbles) {  // nibbles at bits 0, 8, 16, 24 -> 0, 4, 8, 12
    // Trace with nibbles a, b, c, d at bits 0, 8, 16, 24: this step leaves a|b<<4 in byte 0 and
    // c|d<<4 in byte 2, and the next step moves byte 2 down to byte 1, giving a, b, c, d at bits
    // 0, 4, 8, 12.
    nibbles = (nibbles | nibbles >> 4) & 0x00ff00ffu;
    return (nibbles | nibbles >> 8) & 0x0000ffffu;
  };
  // The even nibbles (codes 0, 2, 4, 6) go to the low 16 bits, and the odd nibbles, shifted down
  // by 4 first, go to the high 16 bits.
  return gatherNibbles(word & 0x0f0f0f0fu) | gatherNibbles((word >> 4) & 0x0f0f0f0fu) << 16;
}

}  // namespace

std::size_t panelCodeBytes(const WeightMatrix& matrix) {
  // Padding rows count too: 40 rows of 64 columns at 4 bits take 3 panels * 16 * 64 * 4 / 8 = 1536
  // bytes.
  return panelCount(matrix.rows) * panelRows * matrix.cols * matrix.quantization.bits / 8;
}

std::size_t panelScaleBytes(const WeightMatrix& matrix) {
  return panelCount(matrix.rows) * panelRows * (matrix.cols / matrix.quantization.groupSize) *
         elementSize(matrix.quantization.scaleType);
}

void packPanels(const WeightMatrix& source, std::size_t panelBegin, std::size_t panelEnd, unsigned char* codes,
                unsigned char* scales, unsigned char* biases) {
  const AffineQuantization& q = source.quantization;
  const std::size_t words = source.rowBytes() / sizeof(std::uint32_t);
  const std::size_t groups = source.cols / q.groupSize, scaleBytes = elementSize(q.scaleType);
  const auto* sourceCodes = static_cast<const unsigned char*>(source.data);
  const auto* sourceScales = static_cast<const unsigned char*>(q.scales);
  const auto* sourceBiases = static_cast<const unsigned char*>(q.biases);
  for (std::size_t p = panelBegin; p < panelEnd; ++p) {
    // Callers pass panel indices below panelCount(source.rows), and only the last panel can have
    // fewer than 16 real rows; 40 rows, for example, leave 8 in panel 2.
    const std::size_t rows = std::min(panelRows, source.rows - p * panelRows);
    // Codes: each block gathers word w of the panel's rows; missing rows stay zero.
    std::uint32_t* block = reinterpret_cast<std::uint32_t*>(codes + p * words * panelBlockBytes);
    // Panel p's codes start after the words * 64 bytes of every earlier panel, and block advances
    // one 64-byte block (16 words) per source word.
    for (std::size_t w = 0; w < words; ++w, block += panelRows) {
      for (std::size_t i = 0; i < rows; ++i) {
        std::uint32_t word;
        // The word is read through memcpy, so the source rows need no 4-byte alignment.
        std::memcpy(&word, sourceCodes + (p * panelRows + i) * source.rowBytes() + w * sizeof word, sizeof word);
        block[i] = toPanelWord(word, q.bits);
      }
      for (std::size_t i = rows; i < panelRows; ++i) block[i] = 0;
    }
    // Scales and biases: the panel's [row][group] values as [group][row].
    for (const auto& [from, to] : {std::pair{sourceScales, scales}, std::pair{sourceBiases, biases}}) {
      unsigned char* out = to + p * groups * panelRows * scaleBytes;
      // Zeroing first gives the padding lanes of the last panel a scale and bias of 0, so they
      // dequantize to 0.
      std::memset(out, 0, groups * panelRows * scaleBytes);
      for (std::size_t i = 0; i < rows; ++i) {
        const unsigned char* row = from + (p * panelRows + i) * groups * scaleBytes;
        for (std::size_t g = 0; g < groups; ++g)
          std::memcpy(out + (g * panelRows + i) * scaleBytes, row + g * scaleBytes, scaleBytes);
      }
    }
  }
}

void dequantizePanelRow(const WeightMatrix& matrix, std::size_t row, float* out) {
  const AffineQuantization& q = matrix.quantization;
  const std::size_t perWord = codesPerWord(q.bits), words = matrix.cols / perWord;
  const std::size_t groups = matrix.cols / q.groupSize, scaleBytes = elementSize(q.scaleType);
  const std::size_t panel = row / panelRows, lane = row % panelRows;
  const auto* codes = static_cast<const unsigned char*>(matrix.data);
  const unsigned mask = (1u << q.bits) - 1;
  // Scale and bias are reloaded only at a word whose first code starts a group, which works
  // because groupSize is a multiple of perWord; they then stay set for the rest of that group.
  // Word 0 always starts a group, so these initial zeros are never used.
  float scale = 0.0f, bias = 0.0f;
  for (std::size_t w = 0; w < words; ++w) {
    // A word's codes all lie in one group (groups hold 32 codes or more).
    if (const std::size_t first = w * perWord; first % q.groupSize == 0) {
      // Scales sit at [panel][group][lane], matching the [group][row] transpose done in
      // packPanels.
      const std::size_t at = ((panel * groups + first / q.groupSize) * panelRows + lane) * scaleBytes;
      convertToFloat(q.scaleType, static_cast<const unsigned char*>(q.scales) + at, 1, &scale);
      convertToFloat(q.scaleType, static_cast<const unsigned char*>(q.biases) + at, 1, &bias);
    }
    std::uint32_t word;
    // Word w of this row is the lane's 4-byte slot in block w of the panel.
    std::memcpy(&word, codes + (panel * words + w) * panelBlockBytes + lane * sizeof word, sizeof word);
    for (std::size_t m = 0; m < perWord; ++m) {
      const float scaled = scale * static_cast<float>((word >> (q.bits * m)) & mask);
      // Position m of the word holds code codeAtPosition(m), which puts the output back in natural
      // column order.
      out[w * perWord + codeAtPosition(m, perWord)] = scaled + bias;
    }
  }
}

}  // namespace Compute

// SafetensorsWriter: writes one safetensors file whose tensor bytes are produced on demand, so
// that a multi-gigabyte file never has to sit in memory. Tensors are laid out in the order they
// were added; the header is padded with spaces to a multiple of 8 bytes (so data starts
// aligned) unless asked not to (as mlx's writer does, which leaves data unaligned).
// Single-threaded use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ModelGenerator {

// Appends a tensor's bytes, in order, through the callback it is given.
using ByteSink = std::function<void(const void* bytes, std::size_t size)>;
using TensorFiller = std::function<void(const ByteSink& sink)>;

struct TensorPlan {
  std::string name;
  std::string dtype;  // safetensors name: "F32", "BF16", "U32", ...
  std::vector<std::uint64_t> shape;
  std::uint64_t byteSize;
  TensorFiller fill;
};

class SafetensorsWriter {
 public:
  void add(TensorPlan tensor) { tensors_.push_back(std::move(tensor)); }
  std::uint64_t dataSize() const;
  // Throws std::runtime_error when the file cannot be written or a filler writes the wrong size.
  void write(const std::filesystem::path& path, const std::map<std::string, std::string>& metadata,
             bool alignData = true) const;

 private:
  std::vector<TensorPlan> tensors_;
};

}  // namespace ModelGenerator

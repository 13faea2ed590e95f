// Internal to Runtime/LanguageModel/Model: WeightStore, every tensor of a model folder's
// safetensors files, found through model.safetensors.index.json when present, otherwise
// model.safetensors or every model*.safetensors file. Lookups check dtype and shape and throw
// ModelLoadError naming the file and tensor. A module's weight is plain floats or, by the folder's
// quantization config and the tensors present, affine-quantized codes with their scales and biases.
// The files stay mapped while the store lives; read from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Concurrency/Cancellation.h"
#include "Runtime/Compute/Kernels.h"
#include "Runtime/LanguageModel/Model/Detail/QuantizationConfig.h"
#include "Runtime/LanguageModel/Model/Safetensors.h"

namespace LanguageModel {

class WeightStore {
 public:
  // `quantization` is the folder's config.json setting; without it every module is plain.
  // `checkCancellation` is called before each file is mapped; what it throws ends the construction.
  explicit WeightStore(const std::filesystem::path& folder, std::optional<QuantizationConfig> quantization = {},
                       const Concurrency::CancellationCheck& checkCancellation = [] {});

  bool contains(std::string_view name) const { return tensors_.count(name) != 0; }
  // The [rows, cols] weight of the linear or embedding module at `path` (e.g.
  // "model.layers.0.self_attn.q_proj"), used in place. The module's entry in the quantization
  // config decides whether it is quantized; without one, it is exactly when "<path>.scales"
  // exists. Plain: "<path>.weight" in F32, F16 or BF16. Quantized: "<path>.weight" U32 codes
  // [rows, cols * bits / 32] with "<path>.scales" and "<path>.biases" [rows, cols / groupSize]
  // in one float type.
  Compute::WeightMatrix moduleWeight(std::string_view path, std::size_t rows, std::size_t cols) const;
  // A 1-D float tensor of `size` values, converted to f32.
  std::vector<float> vector(std::string_view name, std::size_t size) const;

 private:
  struct Located {
    const SafetensorsTensor* tensor;
    const SafetensorsFile* file;
  };
  const Located& find(std::string_view name) const;
  Compute::DType floatType(const Located& located, std::string_view name) const;
  void checkShape(const Located& located, std::string_view name, const std::vector<std::uint64_t>& expected,
                  const std::string& meaning = "") const;
  std::optional<QuantizationParameters> quantizationOf(std::string_view path) const;
  Compute::WeightMatrix plainMatrix(const std::string& name, std::size_t rows, std::size_t cols) const;
  Compute::WeightMatrix quantizedMatrix(const std::string& path, std::size_t rows, std::size_t cols,
                                        const QuantizationParameters& parameters) const;

  std::optional<QuantizationConfig> quantization_;

  std::vector<std::unique_ptr<SafetensorsFile>> files_;
  std::map<std::string, Located, std::less<>> tensors_;
};

}  // namespace LanguageModel

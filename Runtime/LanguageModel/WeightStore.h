// WeightStore: every tensor of a model folder's safetensors files, found through
// model.safetensors.index.json when present, otherwise model.safetensors or every
// model*.safetensors file. Lookups check dtype and shape and throw ModelLoadError naming the
// file and tensor. The files stay mapped while the store lives; read from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Compute/Kernels.h"
#include "Runtime/LanguageModel/Safetensors.h"

namespace LanguageModel {

class WeightStore {
 public:
  explicit WeightStore(const std::filesystem::path& folder);

  bool contains(std::string_view name) const { return tensors_.count(name) != 0; }
  // A 2-D float tensor of shape [rows, cols], used in place.
  Compute::WeightMatrix matrix(std::string_view name, std::size_t rows, std::size_t cols) const;
  // A 1-D float tensor of `size` values, converted to f32.
  std::vector<float> vector(std::string_view name, std::size_t size) const;

 private:
  struct Located {
    const SafetensorsTensor* tensor;
    const SafetensorsFile* file;
  };
  const Located& find(std::string_view name) const;
  Compute::DType floatType(const Located& located, std::string_view name) const;
  void checkShape(const Located& located, std::string_view name, const std::vector<std::uint64_t>& expected) const;

  std::vector<std::unique_ptr<SafetensorsFile>> files_;
  std::map<std::string, Located, std::less<>> tensors_;
};

}  // namespace LanguageModel

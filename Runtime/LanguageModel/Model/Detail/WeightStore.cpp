/*
 * Collects every tensor of a model folder's safetensors shards into one name-to-tensor map and
 * hands out weights checked against shapes the caller derives from the config. The constructor
 * takes the shard list from the index's weight_map or, without an index, from a scan of the
 * folder, then maps each file and registers its tensors. Each later lookup goes through find(),
 * floatType() and checkShape(). moduleWeight() first asks quantizationOf() whether a module takes
 * the plain or the quantized path. Matrices point into the mapped files, so they are valid only
 * while the store and its files_ live; vector() alone copies and converts.
 */
#include "Runtime/LanguageModel/Model/Detail/WeightStore.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace LanguageModel {
namespace {

// Its presence in the folder switches the constructor from scanning for model*.safetensors to
// reading the weight_map.
constexpr std::string_view indexName = "model.safetensors.index.json";

// Formats a shape for error messages: {1024, 512} gives "[1024, 512]" and an empty shape gives
// "[]".
std::string shapeText(const std::vector<std::uint64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

// Shard names from the index's weight_map, each a plain file name inside the folder.
std::vector<std::string> shardsFromIndex(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw ModelLoadError(std::string(indexName), "cannot be read");
  std::ostringstream text;
  text << stream.rdbuf();
  std::string error;
  const auto index = Foundation::JsonValue::parse(text.str(), &error);
  if (!index) throw ModelLoadError(std::string(indexName), "not valid JSON: " + error);
  const Foundation::JsonValue* weightMap = index->find("weight_map");
  if (!weightMap || !weightMap->isObject()) throw ModelLoadError(std::string(indexName), "has no \"weight_map\" object");
  // Many tensors name the same shard, so the set keeps each file once and in sorted order, which
  // fixes the order in which files are mapped and tensors registered.
  std::set<std::string> shards;
  for (const auto& [tensor, shard] : weightMap->asObject()) {
    if (!shard.isString()) throw ModelLoadError(std::string(indexName), "weight_map entry '" + tensor + "' is not a file name");
    const std::string& name = shard.asString();
    // Rejects empty names, names containing a '/', and "." and ".."; any such entry fails the
    // whole load, not just that tensor.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      throw ModelLoadError(std::string(indexName), "shard name '" + name + "' is not a file in the model folder");
    shards.insert(name);
  }
  return {shards.begin(), shards.end()};
}

std::vector<std::string> shardsInFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload does not throw on an unreadable folder; the loop then sees no entries,
  // and the empty result makes the constructor report that no weights were found.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Matches both a single "model.safetensors" and numbered shards such as
    // "model-00001-of-00002.safetensors"; the sort below makes the order independent of the
    // directory listing.
    if (name.starts_with("model") && name.ends_with(".safetensors")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

WeightStore::WeightStore(const std::filesystem::path& folder, std::optional<QuantizationConfig> quantization,
                         const Concurrency::CancellationCheck& checkCancellation)
    : quantization_(std::move(quantization)) {
  // When an index file exists, it is the only source of shard names; files in the folder that it
  // does not list are not read.
  const bool indexed = std::filesystem::exists(folder / indexName);
  const std::vector<std::string> shards = indexed ? shardsFromIndex(folder / indexName) : shardsInFolder(folder);
  if (shards.empty()) throw ModelLoadError(folder.filename().string(), "no model*.safetensors weights in the folder");
  for (const std::string& shard : shards) {
    // Checked before each shard is mapped, so cancellation takes effect between files; whatever it
    // throws propagates out of the constructor.
    checkCancellation();
    // Each file sits behind a unique_ptr, so its address, and the tensors inside it that Located
    // points at, stay put as files_ grows.
    files_.push_back(std::make_unique<SafetensorsFile>(folder / shard));
    const SafetensorsFile& file = *files_.back();
    for (const auto& [name, tensor] : file.contents().tensors) {
      // A name already registered by an earlier shard fails the load rather than letting one copy
      // shadow the other; the error names the later file.
      if (!tensors_.emplace(name, Located{&tensor, &file}).second)
        throw ModelLoadError(file.name(), "tensor '" + name + "' is also in another shard");
    }
  }
}

const WeightStore::Located& WeightStore::find(std::string_view name) const {
  const auto it = tensors_.find(name);
  if (it == tensors_.end()) {
    // With one file the error can name it; with several, there is no single file to blame for the
    // missing tensor.
    const std::string where = files_.size() == 1 ? files_.front()->name() : "model weights";
    throw ModelLoadError(where, "tensor '" + std::string(name) + "' is missing");
  }
  return it->second;
}

Compute::DType WeightStore::floatType(const Located& located, std::string_view name) const {
  const std::string& dtype = located.tensor->dtype;
  // Only the three float dtypes pass; the returned DType tells consumers how to read the raw
  // bytes, so "BF16" maps to DType::BF16.
  if (dtype == "F32") return Compute::DType::F32;
  if (dtype == "F16") return Compute::DType::F16;
  if (dtype == "BF16") return Compute::DType::BF16;
  throw ModelLoadError(located.file->name(), "tensor '" + std::string(name) + "' has dtype " + dtype +
                                                 " where F32, F16 or BF16 is expected");
}

void WeightStore::checkShape(const Located& located, std::string_view name, const std::vector<std::uint64_t>& expected,
                             const std::string& meaning) const {
  // Compares element by element, so rank matters too: a [4096] tensor fails where [1, 4096] is
  // expected. `meaning` is appended to explain how the expected shape was derived.
  if (located.tensor->shape != expected)
    throw ModelLoadError(located.file->name(), "tensor '" + std::string(name) + "' has shape " +
                                                   shapeText(located.tensor->shape) + " where the config implies " +
                                                   shapeText(expected) + meaning);
}

std::optional<QuantizationParameters> WeightStore::quantizationOf(std::string_view path) const {
  // A module listed in the config's overrides gets that entry's value outright, regardless of
  // which tensors exist.
  if (quantization_) {
    if (const auto entry = quantization_->overrides.find(path); entry != quantization_->overrides.end()) return entry->second;
  }
  const std::string scales = std::string(path) + ".scales";
  // Otherwise a module is quantized exactly when "<path>.scales" exists, and it then takes the
  // config's global parameters.
  if (!contains(scales)) return std::nullopt;
  // Scales in the files with no quantization section in config.json leave no bits or group size to
  // decode them with, so the load fails.
  if (!quantization_)
    throw ModelLoadError(find(scales).file->name(), "tensor '" + scales +
                                                        "' holds quantization scales, but config.json has no \"quantization\"");
  return quantization_->global;
}

Compute::WeightMatrix WeightStore::moduleWeight(std::string_view path, std::size_t rows, std::size_t cols) const {
  const std::string name(path);
  const auto parameters = quantizationOf(path);
  // Plain modules are looked up as "<path>.weight"; quantizedMatrix() appends its three suffixes
  // itself.
  return parameters ? quantizedMatrix(name, rows, cols, *parameters) : plainMatrix(name + ".weight", rows, cols);
}

Compute::WeightMatrix WeightStore::plainMatrix(const std::string& name, std::size_t rows, std::size_t cols) const {
  const Located& located = find(name);
  const Compute::DType dtype = floatType(located, name);
  checkShape(located, name, {rows, cols});
  // The matrix points straight into the mapped file; the empty braces leave its quantization
  // unset.
  return {dtype, rows, cols, located.tensor->data.data(), {}};
}

Compute::WeightMatrix WeightStore::quantizedMatrix(const std::string& path, std::size_t rows, std::size_t cols,
                                                   const QuantizationParameters& parameters) const {
  const std::string weightName = path + ".weight", scalesName = path + ".scales", biasesName = path + ".biases";
  // All three tensors are looked up first, so a missing one is reported before any dtype or shape
  // problem.
  const Located& weight = find(weightName);
  const Located& scales = find(scalesName);
  const Located& biases = find(biasesName);
  const std::string bits = std::to_string(parameters.bits) + "-bit";
  // Groups of 32 or more that divide a row also make its codes a whole number of 32-bit words.
  if (cols % parameters.groupSize != 0)
    throw ModelLoadError(weight.file->name(), "tensor '" + weightName + "' has rows of " + std::to_string(cols) +
                                                  " inputs, which quantization groups of " +
                                                  std::to_string(parameters.groupSize) + " do not divide");
  if (weight.tensor->dtype != "U32")
    throw ModelLoadError(weight.file->name(), "tensor '" + weightName + "' has dtype " + weight.tensor->dtype +
                                                  " where U32 (packed " + bits + " codes) is expected");
  // Each row of `cols` codes of `bits` bits packs into 32-bit words. With 4 bits and 4096 cols,
  // 4096 * 4 / 32 = 512 words per row, so the expected shape is [rows, 512].
  checkShape(weight, weightName, {rows, cols * parameters.bits / 32},
             " (" + bits + " codes of [" + std::to_string(rows) + ", " + std::to_string(cols) + "])");
  const Compute::DType scaleType = floatType(scales, scalesName);
  // One scale and one bias per group in each row: 4096 cols in groups of 64 gives [rows, 64].
  const std::vector<std::uint64_t> groupShape = {rows, cols / parameters.groupSize};
  const std::string groupMeaning = " (groups of " + std::to_string(parameters.groupSize) + ")";
  checkShape(scales, scalesName, groupShape, groupMeaning);
  // Biases are not passed through floatType() on their own; matching the scales' dtype, already
  // known to be a float type, is enough.
  if (biases.tensor->dtype != scales.tensor->dtype)
    throw ModelLoadError(biases.file->name(), "tensor '" + biasesName + "' has dtype " + biases.tensor->dtype +
                                                  " where the scales' " + scales.tensor->dtype + " is expected");
  checkShape(biases, biasesName, groupShape, groupMeaning);

  // For a quantized matrix the dtype field is the scales' float type, while data points at the
  // packed U32 codes.
  Compute::WeightMatrix matrix{scaleType, rows, cols, weight.tensor->data.data(), {}};
  matrix.quantization = {parameters.bits, parameters.groupSize, scaleType, scales.tensor->data.data(),
                         biases.tensor->data.data()};
  return matrix;
}

std::vector<float> WeightStore::vector(std::string_view name, std::size_t size) const {
  const Located& located = find(name);
  const Compute::DType dtype = floatType(located, name);
  checkShape(located, name, {size});
  // Unlike the matrices, a vector is copied out of the mapping and converted to f32, so the result
  // does not depend on the store staying alive.
  std::vector<float> values(size);
  Compute::convertToFloat(dtype, located.tensor->data.data(), size, values.data());
  return values;
}

}  // namespace LanguageModel

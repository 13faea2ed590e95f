/*
 * Reads config.json's quantization block into a QuantizationConfig. ParameterReader checks one
 * parameter object (its mode, bits and group size) against fixed lists of allowed values. It
 * builds ModelLoadErrors whose text begins with where that object sits. readQuantizationConfig
 * reads the global set first, then walks the remaining keys. Object entries become overrides that
 * take missing values from the global set; booleans become the global set or nothing.
 */
#include "Runtime/LanguageModel/Model/Detail/QuantizationConfig.h"

#include <algorithm>
#include <array>

#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

// Only these bit widths and group sizes are accepted; any other value fails with a message that
// lists them.
constexpr std::array<std::int64_t, 6> supportedBits = {2, 3, 4, 5, 6, 8};
constexpr std::array<std::int64_t, 3> supportedGroupSizes = {32, 64, 128};
// Keys other tools put beside the parameters; they carry no module entry.
constexpr std::array<std::string_view, 3> foreignKeys = {"quant_method", "linear_class", "quantization_mode"};

// Joins the values with ", ", so {32, 64, 128} gives "32, 64, 128".
template <std::size_t N>
std::string listed(const std::array<std::int64_t, N>& values) {
  std::string text;
  for (const std::int64_t value : values) text += (text.empty() ? "" : ", ") + std::to_string(value);
  return text;
}

// Reads one parameter set; `where` names the object in messages and `fallback` fills what it omits.
class ParameterReader {
 public:
  // fileName_ is only a view, so a reader must not outlive the caller's file name.
  ParameterReader(std::string_view fileName, std::string where) : fileName_(fileName), where_(std::move(where)) {}

  QuantizationParameters read(const JsonValue& object, const std::optional<QuantizationParameters>& fallback) const {
    checkMode(object);
    QuantizationParameters parameters;
    // With no fallback, as for the global set, a missing "bits" is an error; module entries fall
    // back to the global value.
    parameters.bits = static_cast<unsigned>(
        oneOf(object, "bits", supportedBits, fallback ? std::optional<std::int64_t>(fallback->bits) : std::nullopt));
    parameters.groupSize = static_cast<std::size_t>(
        oneOf(object, "group_size", supportedGroupSizes,
              fallback ? std::optional<std::int64_t>(fallback->groupSize) : std::nullopt));
    return parameters;
  }

  ModelLoadError error(const std::string& problem) const { return ModelLoadError(std::string(fileName_), where_ + problem); }

 private:
  void checkMode(const JsonValue& object) const {
    const JsonValue* mode = object.find("mode");
    // A missing or null "mode" is accepted as affine.
    if (!mode || mode->isNull()) return;
    if (!mode->isString()) throw error("\"mode\" is not a string");
    if (mode->asString() != "affine")
      throw error("quantization mode '" + mode->asString() + "' is not supported (only \"affine\" is)");
  }

  template <std::size_t N>
  std::int64_t oneOf(const JsonValue& object, std::string_view key, const std::array<std::int64_t, N>& allowed,
                     std::optional<std::int64_t> fallback) const {
    const JsonValue* value = object.find(key);
    // A null value counts as absent and takes the fallback.
    if (!value || value->isNull()) {
      if (fallback) return *fallback;
      throw error("\"" + std::string(key) + "\" is missing");
    }
    // Rejects a value that is not an integer, and an integer outside the list, such as bits 7.
    if (!value->isInteger() || std::find(allowed.begin(), allowed.end(), value->asInteger()) == allowed.end())
      throw error("\"" + std::string(key) + "\" must be one of " + listed(allowed));
    return value->asInteger();
  }

  std::string_view fileName_;
  std::string where_;
};

// These keys belong to the parameter set itself, so the walk over module entries skips them.
bool isParameterKey(std::string_view key) { return key == "bits" || key == "group_size" || key == "mode"; }

}  // namespace

std::optional<QuantizationConfig> readQuantizationConfig(const JsonValue& config, std::string_view fileName) {
  std::string name = "quantization";
  const JsonValue* object = config.find(name);
  // "quantization" wins, and "quantization_config" is used only when the first is absent or null.
  if (!object || object->isNull()) {
    name = "quantization_config";
    object = config.find(name);
  }
  if (!object || object->isNull()) return std::nullopt;
  const ParameterReader global(fileName, "\"" + name + "\": ");
  // The prefix makes this read as `"quantization": not an object`.
  if (!object->isObject()) throw global.error("not an object");

  QuantizationConfig quantization;
  // The global set is read before the loop so that module entries can inherit from it.
  quantization.global = global.read(*object, std::nullopt);
  for (const auto& [key, value] : object->asObject()) {
    if (isParameterKey(key)) continue;
    // With a global set of bits 4 and group size 64, the entry {"bits": 8} becomes an override
    // with bits 8 and group size 64.
    if (value.isObject()) {
      const ParameterReader entry(fileName, "\"" + name + "\" entry '" + key + "': ");
      quantization.overrides[key] = entry.read(value, quantization.global);
    } else if (value.isBoolean()) {
      // false leaves the module unquantized; true quantizes it with the global parameters.
      quantization.overrides[key] = value.asBoolean() ? std::optional(quantization.global) : std::nullopt;
    } else if (std::find(foreignKeys.begin(), foreignKeys.end(), key) == foreignKeys.end()) {
      // Keys in foreignKeys are ignored; any other key that is neither an object nor a boolean
      // fails the load.
      throw global.error("entry '" + key + "' is neither parameters for a module nor false");
    }
  }
  return quantization;
}

}  // namespace LanguageModel

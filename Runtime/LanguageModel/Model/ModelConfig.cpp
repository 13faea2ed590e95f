/*
 * Turns config.json, and generation_config.json when present, into a validated ModelConfig.
 * parseModelConfig() finds the architecture and reads each dimension against a fixed bound. It
 * then reads the normalization, rotary, quantization and activation settings and the special token
 * ids, lets the architecture adjust the result, and checks the relations between fields. Every
 * error goes through configError(), which names the file held in currentFile, so that is set
 * before parsing. readModelConfig() then switches it to generation_config.json, whose token ids
 * replace those from config.json.
 */
#include "Runtime/LanguageModel/Model/ModelConfig.h"

#include <fstream>
#include <sstream>

#include "Runtime/LanguageModel/Model/Detail/Architecture.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

// Bounds that keep every buffer size the dimensions imply far from overflow; real models of
// this runtime's size sit well inside them.
constexpr std::size_t maxHidden = 1 << 16;
constexpr std::size_t maxIntermediate = 1 << 18;
constexpr std::size_t maxLayers = 512;
constexpr std::size_t maxHeads = 1024;
constexpr std::size_t maxHeadDim = 1024;
constexpr std::size_t maxVocab = 1 << 22;
constexpr std::size_t maxPositionLimit = 1 << 24;
// Used when max_position_embeddings is absent or null.
constexpr std::size_t defaultMaxPositions = 4096;

// Names the file in every configError(); thread_local so that loads on different threads do not
// report each other's file.
thread_local std::string currentFile = "config.json";

ModelLoadError configError(const std::string& problem) { return ModelLoadError(currentFile, problem); }

std::string text(std::string_view view) { return std::string(view); }

// Absent and null both give the fallback; a literal too large for a double, or any non-number,
// fails with the key named.
double optionalNumber(const JsonValue& object, std::string_view key, double fallback) {
  const JsonValue* value = object.find(key);
  if (!value || value->isNull()) return fallback;
  if (value->isOutOfRangeNumber())
    throw configError("\"" + text(key) + "\" holds " + value->asOutOfRangeNumber().literal + ", beyond the range of a double");
  if (!value->isNumber()) throw configError("\"" + text(key) + "\" is not a number");
  return value->asDouble();
}

const Architecture& findArchitecture(const JsonValue& config) {
  // When model_type is given it is the only thing matched; the first architectures entry's class
  // name is used only without one.
  const auto modelType = config.findString("model_type");
  std::string className;
  if (const JsonValue* classes = config.find("architectures"); classes && classes->isArray() && !classes->asArray().empty() &&
                                                               classes->asArray()[0].isString())
    className = classes->asArray()[0].asString();
  for (const Architecture* architecture : architectures())
    if (modelType ? *modelType == architecture->modelType : className == architecture->className) return *architecture;
  std::string supported;
  for (const Architecture* architecture : architectures())
    supported += (supported.empty() ? "" : ", ") + text(architecture->modelType);
  // Names what was looked for: the model_type if present, else the class name, else "(none
  // given)".
  const std::string named = modelType ? text(*modelType) : className.empty() ? "(none given)" : className;
  throw configError("unknown architecture '" + named + "' (supported: " + supported + ")");
}

void readRope(const JsonValue& config, double defaultTheta, ModelConfig& model) {
  const JsonValue* parameters = config.find("rope_parameters");
  if (parameters && !parameters->isNull() && !parameters->isObject())
    throw configError("\"rope_parameters\" is not an object");
  const bool hasParameters = parameters && parameters->isObject();
  // A top-level rope_theta beats rope_parameters.rope_theta, which beats the architecture's
  // default.
  model.ropeTheta = optionalNumber(config, "rope_theta",
                                   hasParameters ? optionalNumber(*parameters, "rope_theta", defaultTheta) : defaultTheta);
  // Written as !(x > 1) so that NaN fails too.
  if (!(model.ropeTheta > 1.0)) throw configError("\"rope_theta\" must be greater than 1");

  const JsonValue* scaling = config.find("rope_scaling");
  // Without a rope_scaling object, the rope_parameters object, if any, is read as the scaling
  // settings.
  if (!scaling || scaling->isNull()) scaling = hasParameters ? parameters : nullptr;
  if (!scaling || scaling->isNull()) return;
  if (!scaling->isObject()) throw configError("\"rope_scaling\" is not an object");
  auto type = scaling->findString("rope_type");
  // Some configs say rope_type and others say type; with neither, the kind is "default", meaning
  // no scaling.
  if (!type) type = scaling->findString("type");
  const std::string kind = type ? text(*type) : "default";
  auto& s = model.ropeScaling;
  // The default kind returns before factor is read, leaving ropeScaling untouched.
  if (kind == "default") return;
  s.factor = optionalNumber(*scaling, "factor", 1.0);
  // Rejects factors below 1, and NaN.
  if (!(s.factor >= 1.0)) throw configError("rope scaling \"factor\" must be at least 1");
  if (kind == "linear") {
    s.type = Compute::RopeScaling::Type::Linear;
  } else if (kind == "llama3") {
    s.type = Compute::RopeScaling::Type::Llama3;
    s.lowFreqFactor = optionalNumber(*scaling, "low_freq_factor", 1.0);
    s.highFreqFactor = optionalNumber(*scaling, "high_freq_factor", 4.0);
    s.originalMaxPositions = optionalNumber(*scaling, "original_max_position_embeddings", 8192.0);
    // The defaults 1, 4 and 8192 apply to each missing key; the result must still keep
    // low_freq_factor below high_freq_factor.
    if (!(s.lowFreqFactor > 0) || !(s.highFreqFactor > s.lowFreqFactor) || !(s.originalMaxPositions > 0))
      throw configError("llama3 rope scaling needs 0 < low_freq_factor < high_freq_factor and a positive "
                        "original_max_position_embeddings");
  } else {
    throw configError("rope scaling type '" + kind + "' is not supported");
  }
}

std::vector<std::int64_t> tokenIds(const JsonValue& value, std::string_view key) {
  std::vector<std::int64_t> ids;
  // A bare integer counts as a one-id list, an array must hold only integers, and null gives no
  // ids.
  if (value.isInteger()) ids.push_back(value.asInteger());
  else if (value.isArray())
    for (const JsonValue& item : value.asArray()) {
      if (!item.isInteger()) throw configError("\"" + text(key) + "\" holds something other than token ids");
      ids.push_back(item.asInteger());
    }
  else if (!value.isNull())
    throw configError("\"" + text(key) + "\" is not a token id or a list of them");
  return ids;
}

std::optional<std::int64_t> singleTokenId(const JsonValue& config, std::string_view key) {
  const JsonValue* value = config.find(key);
  if (!value) return std::nullopt;
  const auto ids = tokenIds(*value, key);
  // Only the first id of a list is kept; an empty list or null reads as absent.
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

void readSpecialTokens(const JsonValue& config, ModelConfig& model) {
  // Each id is set only when present, so reading generation_config.json afterwards overrides
  // config.json key by key.
  if (auto id = singleTokenId(config, "bos_token_id")) model.bosTokenId = id;
  if (auto id = singleTokenId(config, "pad_token_id")) model.padTokenId = id;
  // A null eos_token_id leaves the earlier list in place; an empty array replaces it with no ids.
  if (const JsonValue* eos = config.find("eos_token_id"); eos && !eos->isNull()) model.eosTokenIds = tokenIds(*eos, "eos_token_id");
}

JsonValue parseObject(std::string_view source) {
  std::string error;
  std::optional<JsonValue> value = JsonValue::parse(source, &error);
  if (!value) throw configError("not valid JSON: " + error);
  // A valid JSON array or scalar at the top level is still rejected, since every lookup expects an
  // object.
  if (!value->isObject()) throw configError("not a JSON object");
  return std::move(*value);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  // Only the file name is reported, matching the names the other load errors use.
  if (!stream) throw ModelLoadError(path.filename().string(), "cannot be read");
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

}  // namespace

std::size_t requiredSize(const JsonValue& config, std::string_view key, std::size_t limit) {
  const auto size = optionalSize(config, key, limit);
  if (!size) throw configError("\"" + text(key) + "\" is missing");
  return *size;
}

std::optional<std::size_t> optionalSize(const JsonValue& config, std::string_view key, std::size_t limit) {
  const JsonValue* value = config.find(key);
  if (!value || value->isNull()) return std::nullopt;
  // Accepts only integers from 1 to limit: 0, -3, 1.5 and a number past the limit all fail with
  // the same message.
  if (!value->isInteger() || value->asInteger() < 1 || static_cast<std::uint64_t>(value->asInteger()) > limit)
    throw configError("\"" + text(key) + "\" must be an integer from 1 to " + std::to_string(limit));
  return static_cast<std::size_t>(value->asInteger());
}

std::optional<bool> optionalBool(const JsonValue& config, std::string_view key) {
  const JsonValue* value = config.find(key);
  if (!value || value->isNull()) return std::nullopt;
  if (!value->isBoolean()) throw configError("\"" + text(key) + "\" is not true or false");
  return value->asBoolean();
}

ModelConfig parseModelConfig(std::string_view source, std::string_view fileName) {
  // Set first so that even a JSON syntax error names this file.
  currentFile = text(fileName);
  const JsonValue config = parseObject(source);
  const Architecture& architecture = findArchitecture(config);
  ModelConfig model;
  model.architecture = text(architecture.modelType);
  model.hiddenSize = requiredSize(config, "hidden_size", maxHidden);
  model.intermediateSize = requiredSize(config, "intermediate_size", maxIntermediate);
  model.layerCount = requiredSize(config, "num_hidden_layers", maxLayers);
  model.headCount = requiredSize(config, "num_attention_heads", maxHeads);
  // Without num_key_value_heads, every attention head has its own keys and values.
  model.kvHeadCount = optionalSize(config, "num_key_value_heads", maxHeads).value_or(model.headCount);
  model.vocabSize = requiredSize(config, "vocab_size", maxVocab);
  model.maxPositions = optionalSize(config, "max_position_embeddings", maxPositionLimit).value_or(defaultMaxPositions);
  // Defaults to hiddenSize / headCount, so 4096 / 32 = 128; integer division can give 0 or an odd
  // number, which the check below rejects.
  model.headDim = optionalSize(config, "head_dim", maxHeadDim).value_or(model.hiddenSize / model.headCount);
  model.rmsNormEps = static_cast<float>(optionalNumber(config, "rms_norm_eps", 1e-6));
  // Also rejects NaN and anything above 1.
  if (!(model.rmsNormEps > 0.0f) || model.rmsNormEps > 1.0f) throw configError("\"rms_norm_eps\" must be in (0, 1]");
  model.tieWordEmbeddings = optionalBool(config, "tie_word_embeddings");
  readRope(config, architecture.defaultRopeTheta, model);
  model.quantization = readQuantizationConfig(config, currentFile);
  // Only full rotary embedding is supported, so any other factor fails rather than being ignored.
  if (optionalNumber(config, "partial_rotary_factor", 1.0) != 1.0)
    throw configError("a \"partial_rotary_factor\" other than 1 is not supported");

  // An absent hidden_act means SiLU, and "swish" is accepted as the same function.
  const std::string activation = text(config.findString("hidden_act").value_or("silu"));
  if (activation == "silu" || activation == "swish") model.activation = Activation::SiLU;
  else if (activation == "gelu_pytorch_tanh" || activation == "gelu_new") model.activation = Activation::GeluTanh;
  else throw configError("activation '" + activation + "' is not supported");

  readSpecialTokens(config, model);
  // Runs after the generic fields are read, so it can adjust them, and before the checks below,
  // which then hold for its result too.
  architecture.configure(config, model);

  // Each kv head must serve a whole number of query heads: 32 and 8 pass, while 32 and 6 fail.
  if (model.headCount % model.kvHeadCount != 0)
    throw configError("num_attention_heads (" + std::to_string(model.headCount) +
                      ") is not a multiple of num_key_value_heads (" + std::to_string(model.kvHeadCount) + ")");
  if (model.headDim == 0 || model.headDim > maxHeadDim || model.headDim % 2 != 0)
    throw configError("the head dimension " + std::to_string(model.headDim) + " must be even and from 2 to " +
                      std::to_string(maxHeadDim));
  // Bounds the query width at 2 * 65536 = 131072 floats.
  if (model.headCount * model.headDim > maxHidden * 2)
    throw configError("num_attention_heads x head_dim is too large");
  return model;
}

ModelConfig readModelConfig(const std::filesystem::path& folder) {
  // config.json is required; readFile() throws naming it when it cannot be read.
  ModelConfig model = parseModelConfig(readFile(folder / "config.json"), "config.json");
  const std::filesystem::path generationPath = folder / "generation_config.json";
  if (std::filesystem::exists(generationPath)) {
    // Switched so that errors in this file name it rather than config.json.
    currentFile = "generation_config.json";
    const JsonValue generation = parseObject(readFile(generationPath));
    // Only the special token ids are read from this file.
    readSpecialTokens(generation, model);
  }
  return model;
}

}  // namespace LanguageModel

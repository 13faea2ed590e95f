/*
 * Builds a model folder from GeneratorOptions. The shape is checked first. Every tensor is then
 * planned as a name, dtype, shape, byte size and a fill closure, after which the tokenizer and
 * configs are written and the planned tensors are spread over safetensors shards. A fill closure
 * holds no data: it recreates its values from a random stream keyed by the seed and a tensor name,
 * and hands them to a sink in pieces. A quantized matrix yields several tensors, and each one
 * redraws the matrix from the stream of its ".weight" name and keeps only the part it needs.
 */
#include "tools/generate-model/ModelGenerator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"
#include "Runtime/Compute/DType.h"
#include "tools/generate-model/SafetensorsWriter.h"
#include "tools/generate-model/TokenizerWriter.h"

namespace ModelGenerator {
namespace {

using Foundation::JsonValue;

// splitmix64: a small, fast generator; each tensor gets its own stream from the seed and its name.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  float uniform() {  // in [-1, 1)
    // Each call advances the state by a fixed constant and mixes the result, so the whole sequence
    // depends only on the starting state.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The top 24 bits of the mixed value (0..16777215) are scaled into [0, 2) and shifted down by
    // 1. Bits 8388608 give exactly 0.0, and the largest give just under 1.
    return static_cast<float>(z >> 40) * (2.0f / 16777216.0f) - 1.0f;
  }

 private:
  std::uint64_t state_;
};

std::uint64_t streamSeed(std::uint64_t seed, std::string_view name) {
  // The seed is mixed into a fixed starting value, then each byte of the name is XORed in and the
  // hash multiplied. The same seed and name therefore always give the same stream, and different
  // names give different streams.
  std::uint64_t hash = 0xcbf29ce484222325ull ^ seed;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return hash;
}

// How the values of a tensor are drawn: center + spread * uniform(-1, 1).
struct Distribution {
  float center;
  float spread;
};

float draw(Random& random, Distribution distribution) { return distribution.center + distribution.spread * random.uniform(); }

const char* dtypeName(WeightType type) {
  switch (type) {
    case WeightType::F32: return "F32";
    case WeightType::F16: return "F16";
    case WeightType::BF16: return "BF16";
  }
  return "F32";
}

Compute::DType computeType(WeightType type) {
  switch (type) {
    case WeightType::F32: return Compute::DType::F32;
    case WeightType::F16: return Compute::DType::F16;
    case WeightType::BF16: return Compute::DType::BF16;
  }
  return Compute::DType::F32;
}

std::size_t bytesPerValue(WeightType type) { return type == WeightType::F32 ? 4 : 2; }

// f32 keeps all 4 bytes of the float. f16 and bf16 convert first and keep the 2 bytes of the
// 16-bit result, in the object's in-memory byte order as memcpy copies it.
void appendValue(std::vector<unsigned char>& bytes, float value, WeightType type) {
  unsigned char encoded[4];
  if (type == WeightType::F32) {
    std::memcpy(encoded, &value, 4);
  } else {
    const std::uint16_t half = type == WeightType::BF16 ? Compute::floatToBf16(value) : Compute::floatToF16(value);
    std::memcpy(encoded, &half, 2);
  }
  bytes.insert(bytes.end(), encoded, encoded + bytesPerValue(type));
}

// Tensor bytes are handed to the file in pieces of about this size.
constexpr std::size_t pieceBytes = 1 << 18;

std::uint64_t elementCount(const std::vector<std::uint64_t>& shape) {
  std::uint64_t count = 1;
  for (std::uint64_t dimension : shape) count *= dimension;
  return count;
}

// A float tensor whose values are generated and encoded in pieces as the file is written.
TensorPlan floatTensor(const std::string& name, std::vector<std::uint64_t> shape, WeightType type,
                       Distribution distribution, std::uint64_t seed) {
  const std::uint64_t count = elementCount(shape);
  // The byte size is fixed from shape and type; for example, a [896, 64] bf16 tensor takes 896 *
  // 64 * 2 = 114688 bytes. The fill below produces count values of bytesPerValue bytes each, which
  // matches it.
  TensorPlan plan{name, dtypeName(type), std::move(shape), count * bytesPerValue(type), {}};
  // Everything the closure uses is captured by value, so the plan stays usable after this function
  // returns and every call yields the same bytes.
  plan.fill = [=, streamStart = streamSeed(seed, name)](const ByteSink& sink) {
    Random random(streamStart);
    std::vector<unsigned char> bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
      appendValue(bytes, draw(random, distribution), type);
      // The size is checked after each append, so a piece can exceed pieceBytes by one value.
      if (bytes.size() >= pieceBytes) {
        sink(bytes.data(), bytes.size());
        bytes.clear();
      }
    }
    // This final call can pass zero bytes, when count is zero or the last value completed a piece.
    sink(bytes.data(), bytes.size());
  };
  return plan;
}

// What one tensor of a quantized matrix takes from each quantized row, appended to `bytes`.
struct RowPart {
  void (*append)(const QuantizedRow& row, WeightType type, std::vector<unsigned char>& bytes);
  // When needsCodes is false, the scales and biases tensors run only rowParameters and skip
  // computing and packing codes.
  bool needsCodes;
};

void packedCodes(const QuantizedRow& row, WeightType, std::vector<unsigned char>& bytes) {
  const auto* words = reinterpret_cast<const unsigned char*>(row.words.data());
  bytes.insert(bytes.end(), words, words + 4 * row.words.size());
}

void rowScales(const QuantizedRow& row, WeightType type, std::vector<unsigned char>& bytes) {
  for (float scale : row.scales) appendValue(bytes, scale, type);
}

void rowBiases(const QuantizedRow& row, WeightType type, std::vector<unsigned char>& bytes) {
  for (float bias : row.biases) appendValue(bytes, bias, type);
}

void dequantizedValues(const QuantizedRow& row, WeightType, std::vector<unsigned char>& bytes) {
  // The group size comes back from the row; for example, 128 codes over 2 scales give groups of
  // 64. The scales and biases here are already rounded to the folder's type, but each value is
  // written as f32 whatever that type is.
  const std::size_t groupSize = row.codes.size() / row.scales.size();
  for (std::size_t i = 0; i < row.codes.size(); ++i)
    appendValue(bytes, dequantize(row.scales[i / groupSize], row.codes[i], row.biases[i / groupSize]), WeightType::F32);
}

// A matrix [rows, cols] of random values quantized row by row as its tensors are written.
struct QuantizedMatrix {
  std::string path;
  std::size_t rows;
  std::size_t cols;
  float spread;
  AffineFormat format;
};

// One tensor made from the quantized rows of `matrix`. Each such tensor draws the matrix's
// values again from the same stream (that of the float matrix the folder would otherwise hold),
// so that only a row is in memory at a time.
TensorPlan quantizedTensor(const QuantizedMatrix& matrix, const std::string& name, const char* dtype,
                           std::vector<std::uint64_t> shape, std::uint64_t bytesPerElement, RowPart part,
                           const GeneratorOptions& options) {
  const std::uint64_t byteSize = elementCount(shape) * bytesPerElement;
  TensorPlan plan{name, dtype, std::move(shape), byteSize, {}};
  // storage is the compute type of the folder's weight type. Scales and biases are therefore
  // rounded as the scales and biases tensors store them, and the codes in every tensor of the
  // matrix agree.
  plan.fill = [=, storage = computeType(options.weightType), folderType = options.weightType,
               streamStart = streamSeed(options.seed, matrix.path + ".weight")](const ByteSink& sink) {
    Random random(streamStart);
    std::vector<float> values(matrix.cols);
    QuantizedRow row;
    std::vector<unsigned char> bytes;
    for (std::size_t r = 0; r < matrix.rows; ++r) {
      for (float& value : values) value = draw(random, {0.0f, matrix.spread});
      if (part.needsCodes) quantizeRow(values, matrix.format, storage, row);
      else rowParameters(values, matrix.format, storage, row);
      part.append(row, folderType, bytes);
      if (bytes.size() >= pieceBytes) {
        sink(bytes.data(), bytes.size());
        bytes.clear();
      }
    }
    sink(bytes.data(), bytes.size());
  };
  return plan;
}

// The encoding step of every weight matrix [rows, cols]: float values; mlx affine codes with
// scales and biases; or, for the dequantized equivalent, the f32 values of those codes.
class MatrixEncoder {
 public:
  explicit MatrixEncoder(const GeneratorOptions& options) : options_(options) {
    // Bits 0 means float weights and skips the check, and nullopt overrides need no check.
    if (options.quantization.bits) checkAffineFormat(options.quantization);
    // A dequantized folder or any override requires base bits, so either one without them is
    // rejected up front.
    if (!options.quantization.bits && (options.dequantized || !options.quantizationOverrides.empty()))
      throw std::invalid_argument("overrides and the dequantized form need quantization bits");
    for (const auto& [path, format] : options.quantizationOverrides)
      if (format) checkAffineFormat(*format);
  }

  void add(std::vector<TensorPlan>& tensors, const std::string& path, std::size_t rows, std::size_t cols,
           float spread) {
    // Every path is recorded, quantized or not, so an override that keeps a matrix in floats still
    // counts as used.
    paths_.insert(path);
    const std::optional<AffineFormat> format = formatOf(path, cols);
    if (!format) {
      tensors.push_back(floatTensor(path + ".weight", {rows, cols}, options_.weightType, {0.0f, spread}, options_.seed));
      return;
    }
    const QuantizedMatrix matrix{path, rows, cols, spread, *format};
    // The dequantized form keeps the float shape [rows, cols] at 4 bytes per f32 element, whatever
    // the folder's weight type.
    if (options_.dequantized) {
      tensors.push_back(quantizedTensor(matrix, path + ".weight", "F32", {rows, cols}, 4, {dequantizedValues, true}, options_));
      return;
    }
    // For cols 1024 with 4 bits and group 64, the weight is [rows, 128] U32 (1024 * 4 / 32), and
    // scales and biases are [rows, 16] in the folder's type.
    const std::uint64_t groups = cols / format->groupSize, valueBytes = bytesPerValue(options_.weightType);
    const char* valueType = dtypeName(options_.weightType);
    tensors.push_back(
        quantizedTensor(matrix, path + ".weight", "U32", {rows, cols * format->bits / 32}, 4, {packedCodes, true}, options_));
    tensors.push_back(quantizedTensor(matrix, path + ".scales", valueType, {rows, groups}, valueBytes, {rowScales, false}, options_));
    tensors.push_back(quantizedTensor(matrix, path + ".biases", valueType, {rows, groups}, valueBytes, {rowBiases, false}, options_));
  }

  // Throws std::invalid_argument for an override that names no matrix of the model.
  void checkOverridesUsed() const {
    // This must run after every add, because paths_ is only filled as matrices are added.
    for (const auto& [path, format] : options_.quantizationOverrides)
      if (!paths_.contains(path)) throw std::invalid_argument("quantization override '" + path + "' names no matrix of the model");
  }

 private:
  std::optional<AffineFormat> formatOf(const std::string& path, std::size_t cols) const {
    const auto override = options_.quantizationOverrides.find(path);
    if (override == options_.quantizationOverrides.end()) {
      // Without an override, a width the group size does not divide stays float without error. For
      // example, cols 96 with groups of 64 leaves 96 % 64 = 32. An override with such a width
      // throws instead.
      if (options_.quantization.bits && cols % options_.quantization.groupSize == 0) return options_.quantization;
      return std::nullopt;
    }
    if (override->second && cols % override->second->groupSize != 0)
      throw std::invalid_argument("quantization override '" + path + "': group size " +
                                  std::to_string(override->second->groupSize) + " does not divide " + std::to_string(cols));
    // A nullopt override returns nullopt, which leaves the matrix in floats.
    return override->second;
  }

  // Only a reference is kept, so the options must outlive the encoder; planTensors uses the
  // encoder only within its own call.
  const GeneratorOptions& options_;
  std::set<std::string> paths_;
};

void addVector(std::vector<TensorPlan>& tensors, const std::string& name, std::size_t size,
               const GeneratorOptions& options, Distribution distribution) {
  tensors.push_back(floatTensor(name, {size}, options.weightType, distribution, options.seed));
}

// Uniform spread giving a standard deviation of 1/sqrt(cols): activations keep their scale.
float matrixSpread(std::size_t cols) { return std::sqrt(3.0f / static_cast<float>(cols)); }

struct Layout {
  std::vector<TensorPlan> embedding;
  std::vector<std::vector<TensorPlan>> layers;
  std::vector<TensorPlan> head;  // final norm and (untied) output matrix
};

// Each layer's tensors are added in a fixed order. qwen2 adds q, k and v biases, and qwen3 adds q
// and k norm weights of headDim values. Each matrix is [output width, input width], and its spread
// comes from the input width.
Layout planTensors(const GeneratorOptions& options) {
  const ModelShape& s = options.shape;
  const bool qkvBias = s.architecture == "qwen2";
  const bool qkNorm = s.architecture == "qwen3";
  const Distribution norm{1.0f, 0.1f}, bias{0.0f, 0.1f};
  const std::size_t queryWidth = s.headCount * s.headDim, kvWidth = s.kvHeadCount * s.headDim;
  Layout layout;
  MatrixEncoder matrices(options);
  matrices.add(layout.embedding, "model.embed_tokens", s.vocabSize, s.hiddenSize, 1.0f);
  for (std::size_t l = 0; l < s.layerCount; ++l) {
    std::vector<TensorPlan> layer;
    const std::string prefix = "model.layers." + std::to_string(l) + ".";
    addVector(layer, prefix + "input_layernorm.weight", s.hiddenSize, options, norm);
    matrices.add(layer, prefix + "self_attn.q_proj", queryWidth, s.hiddenSize, matrixSpread(s.hiddenSize));
    matrices.add(layer, prefix + "self_attn.k_proj", kvWidth, s.hiddenSize, matrixSpread(s.hiddenSize));
    matrices.add(layer, prefix + "self_attn.v_proj", kvWidth, s.hiddenSize, matrixSpread(s.hiddenSize));
    if (qkvBias) {
      addVector(layer, prefix + "self_attn.q_proj.bias", queryWidth, options, bias);
      addVector(layer, prefix + "self_attn.k_proj.bias", kvWidth, options, bias);
      addVector(layer, prefix + "self_attn.v_proj.bias", kvWidth, options, bias);
    }
    if (qkNorm) {
      addVector(layer, prefix + "self_attn.q_norm.weight", s.headDim, options, norm);
      addVector(layer, prefix + "self_attn.k_norm.weight", s.headDim, options, norm);
    }
    matrices.add(layer, prefix + "self_attn.o_proj", s.hiddenSize, queryWidth, matrixSpread(queryWidth));
    addVector(layer, prefix + "post_attention_layernorm.weight", s.hiddenSize, options, norm);
    matrices.add(layer, prefix + "mlp.gate_proj", s.intermediateSize, s.hiddenSize, matrixSpread(s.hiddenSize));
    matrices.add(layer, prefix + "mlp.up_proj", s.intermediateSize, s.hiddenSize, matrixSpread(s.hiddenSize));
    matrices.add(layer, prefix + "mlp.down_proj", s.hiddenSize, s.intermediateSize, matrixSpread(s.intermediateSize));
    layout.layers.push_back(std::move(layer));
  }
  addVector(layout.head, "model.norm.weight", s.hiddenSize, options, norm);
  // With tied embeddings no lm_head is planned, so an override naming "lm_head" is then reported
  // as unused.
  if (!s.tiedEmbeddings) matrices.add(layout.head, "lm_head", s.vocabSize, s.hiddenSize, matrixSpread(s.hiddenSize));
  matrices.checkOverridesUsed();
  return layout;
}

// Any other name maps to the Qwen3 class; checkShape has already limited the architecture to these
// four.
const char* className(const std::string& architecture) {
  if (architecture == "llama") return "LlamaForCausalLM";
  if (architecture == "mistral") return "MistralForCausalLM";
  if (architecture == "qwen2") return "Qwen2ForCausalLM";
  return "Qwen3ForCausalLM";
}

void writeJsonFile(const std::filesystem::path& path, const JsonValue& value) {
  std::ofstream out(path, std::ios::binary);
  out << Foundation::writeJson(value, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = false}) << "\n";
  // The stream state is checked only after writing, so a failed open and a failed write both end
  // in this throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

JsonValue integer(std::size_t value) { return JsonValue(static_cast<std::int64_t>(value)); }

JsonValue formatJson(const AffineFormat& format) {
  JsonValue entry(JsonValue::Object{});
  entry.set("group_size", integer(format.groupSize));
  entry.set("bits", integer(format.bits));
  return entry;
}

// mlx-lm's form: the folder's format, and per overridden module its own format or false.
JsonValue quantizationJson(const GeneratorOptions& options) {
  JsonValue quantization = formatJson(options.quantization);
  for (const auto& [path, format] : options.quantizationOverrides)
    quantization.set(path, format ? formatJson(*format) : JsonValue(false));
  return quantization;
}

void writeConfigs(const std::filesystem::path& folder, const GeneratorOptions& options, const TokenizerSummary& tokens) {
  const ModelShape& s = options.shape;
  JsonValue config(JsonValue::Object{});
  config.set("architectures", JsonValue(JsonValue::Array{className(s.architecture)}));
  config.set("model_type", s.architecture);
  config.set("hidden_size", integer(s.hiddenSize));
  config.set("intermediate_size", integer(s.intermediateSize));
  config.set("num_hidden_layers", integer(s.layerCount));
  config.set("num_attention_heads", integer(s.headCount));
  config.set("num_key_value_heads", integer(s.kvHeadCount));
  // head_dim is left out for qwen2, where checkShape has made it equal hidden_size / heads.
  if (s.architecture != "qwen2") config.set("head_dim", integer(s.headDim));
  config.set("vocab_size", integer(s.vocabSize));
  config.set("max_position_embeddings", integer(s.maxPositions));
  config.set("rms_norm_eps", s.rmsNormEps);
  config.set("rope_theta", s.ropeTheta);
  if (s.llama3RopeScaling) {
    JsonValue scaling(JsonValue::Object{});
    scaling.set("rope_type", "llama3");
    scaling.set("factor", 32.0);
    scaling.set("low_freq_factor", 1.0);
    scaling.set("high_freq_factor", 4.0);
    scaling.set("original_max_position_embeddings", static_cast<std::int64_t>(8192));
    config.set("rope_scaling", std::move(scaling));
  } else {
    config.set("rope_scaling", nullptr);
  }
  config.set("hidden_act", "silu");
  config.set("attention_bias", false);
  config.set("tie_word_embeddings", s.tiedEmbeddings);
  config.set("torch_dtype", options.weightType == WeightType::F32 ? "float32"
                            : options.weightType == WeightType::F16 ? "float16"
                                                                    : "bfloat16");
  config.set("bos_token_id", tokens.endOfTextId);
  config.set("eos_token_id", tokens.imEndId);
  config.set("use_cache", true);
  // A dequantized folder gets no quantization entry, so its config describes a plain float model.
  if (options.quantization.bits && !options.dequantized) {
    config.set("quantization", quantizationJson(options));
    config.set("quantization_config", quantizationJson(options));  // the copy Hub tooling reads
  }
  writeJsonFile(folder / "config.json", config);

  JsonValue generation(JsonValue::Object{});
  generation.set("bos_token_id", tokens.endOfTextId);
  generation.set("eos_token_id", JsonValue(JsonValue::Array{JsonValue(tokens.imEndId), JsonValue(tokens.endOfTextId)}));
  generation.set("pad_token_id", tokens.endOfTextId);
  generation.set("do_sample", true);
  generation.set("temperature", 0.6);
  generation.set("top_p", 0.95);
  generation.set("top_k", static_cast<std::int64_t>(20));
  writeJsonFile(folder / "generation_config.json", generation);
}

void checkShape(const ModelShape& s) {
  if (s.architecture != "llama" && s.architecture != "mistral" && s.architecture != "qwen2" && s.architecture != "qwen3")
    throw std::invalid_argument("unknown architecture '" + s.architecture + "'");
  // Zero dimensions are rejected first, which also keeps the modulo by kvHeadCount below from
  // dividing by zero.
  if (!s.hiddenSize || !s.intermediateSize || !s.layerCount || !s.headCount || !s.kvHeadCount || !s.headDim)
    throw std::invalid_argument("every dimension must be positive");
  if (s.headCount % s.kvHeadCount != 0) throw std::invalid_argument("heads must be a multiple of kv heads");
  if (s.architecture == "qwen2" && s.headDim * s.headCount != s.hiddenSize)
    throw std::invalid_argument("qwen2 needs head_dim = hidden_size / heads");
  if (s.vocabSize < tokenizerTokenCount())
    throw std::invalid_argument("vocab_size must be at least the tokenizer's " + std::to_string(tokenizerTokenCount()) +
                                " tokens");
  if (s.llama3RopeScaling && s.architecture != "llama") throw std::invalid_argument("llama3 rope scaling is for llama");
}

std::string shardName(std::size_t index, std::size_t count) {
  if (count == 1) return "model.safetensors";
  char name[64];
  // Index 0 of 3 gives "model-00001-of-00003.safetensors".
  std::snprintf(name, sizeof name, "model-%05zu-of-%05zu.safetensors", index + 1, count);
  return name;
}

}  // namespace

std::vector<std::string> presetNames() {
  return {"qwen3-0.6b", "llama-3.2-1b", "qwen2.5-0.5b", "tiny-qwen3", "tiny-qwen2", "tiny-llama", "tiny-mistral"};
}

ModelShape presetShape(std::string_view name) {
  ModelShape s;
  if (name == "qwen3-0.6b") {
    // The fields are in ModelShape order: architecture, hidden, intermediate, layers, heads, kv
    // heads, head dim, vocab, tied embeddings, rope theta, llama3 scaling, max positions and rms
    // eps.
    s = {"qwen3", 1024, 3072, 28, 16, 8, 128, 151936, true, 1000000.0, false, 40960, 1e-6};
  } else if (name == "llama-3.2-1b") {
    s = {"llama", 2048, 8192, 16, 32, 8, 64, 128256, true, 500000.0, true, 131072, 1e-5};
  } else if (name == "qwen2.5-0.5b") {
    s = {"qwen2", 896, 4864, 24, 14, 2, 64, 151936, true, 1000000.0, false, 32768, 1e-6};
  } else if (name.starts_with("tiny-")) {
    s.architecture = std::string(name.substr(5));
    s.tiedEmbeddings = s.architecture.starts_with("qwen");
    s.llama3RopeScaling = s.architecture == "llama";
    s.ropeTheta = s.architecture == "llama" ? 500000.0 : 1000000.0;
    if (s.architecture != "llama" && s.architecture != "mistral" && s.architecture != "qwen2" && s.architecture != "qwen3")
      throw std::invalid_argument("unknown preset '" + std::string(name) + "'");
  } else {
    throw std::invalid_argument("unknown preset '" + std::string(name) + "'");
  }
  return s;
}

GeneratedModel generateModelFolder(const std::filesystem::path& folder, const GeneratorOptions& options) {
  checkShape(options.shape);
  // Each layer goes whole to one shard. With no more shards than layers, the spread below gives
  // every shard at least one layer.
  if (options.shards == 0 || options.shards > options.shape.layerCount)
    throw std::invalid_argument("shards must be from 1 to the number of layers");
  // Planning checks quantization formats and overrides before the folder is created, so those
  // errors leave nothing on disk.
  Layout layout = planTensors(options);
  std::filesystem::create_directories(folder);
  // The tokenizer is written first because its token ids become the bos, eos and pad ids in the
  // configs.
  const TokenizerSummary tokens = writeTokenizer(folder);
  writeConfigs(folder, options, tokens);

  // Layers are spread evenly over the shards; the embedding goes first, the head last.
  std::vector<SafetensorsWriter> shards(options.shards);
  JsonValue weightMap(JsonValue::Object{});
  auto place = [&](std::vector<TensorPlan>& tensors, std::size_t shard) {
    for (TensorPlan& tensor : tensors) {
      // The name is read before the tensor is moved into its shard.
      weightMap.set(tensor.name, shardName(shard, options.shards));
      shards[shard].add(std::move(tensor));
    }
  };
  place(layout.embedding, 0);
  // Layer l goes to shard l * shards / layers. For example, 28 layers on 3 shards put layers 0-9
  // in shard 0, 10-18 in shard 1 and 19-27 in shard 2.
  for (std::size_t l = 0; l < layout.layers.size(); ++l) place(layout.layers[l], l * options.shards / layout.layers.size());
  place(layout.head, options.shards - 1);

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < shards.size(); ++i) {
    shards[i].write(folder / shardName(i, shards.size()), {{"format", "pt"}}, options.alignData);
    // total sums each shard's data size after its write, and becomes both total_size in the index
    // and weightBytes.
    total += shards[i].dataSize();
  }
  // A single shard is named model.safetensors and gets no index file.
  if (options.shards > 1) {
    JsonValue metadata(JsonValue::Object{});
    metadata.set("total_size", static_cast<std::int64_t>(total));
    JsonValue index(JsonValue::Object{});
    index.set("metadata", std::move(metadata));
    index.set("weight_map", std::move(weightMap));
    writeJsonFile(folder / "model.safetensors.index.json", index);
  }
  return {total, tokens.tokenCount};
}

}  // namespace ModelGenerator

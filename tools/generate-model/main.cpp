// generate-model OUT_FOLDER [--preset NAME] [--architecture A] [--dtype f32|f16|bf16] [--hidden N]
//   [--intermediate N] [--layers N] [--heads N] [--kv-heads N] [--head-dim N] [--vocab N]
//   [--tied true|false] [--seed N] [--shards N] [--unaligned]
//   [--bits B [--group-size G] [--override PATH=B:G|PATH=none ...] [--dequantized]]
// Writes a model folder with random weights (see ModelGenerator.h); the preset (default
// tiny-qwen3) gives the shape and the other options change it. --bits writes an mlx affine
// quantized folder (group size 64 unless given); --dequantized writes the same weights as f32.
#include <cstdlib>
#include <iostream>
#include <string>

#include "Platform/Foundation/JsonWriter.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

std::size_t number(const std::string& text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') throw std::invalid_argument("not a number: " + text);
  return static_cast<std::size_t>(value);
}

// "PATH=B:G" (that module quantized with B bits in groups of G) or "PATH=none" (not quantized).
void addOverride(const std::string& text, ModelGenerator::GeneratorOptions& options) {
  const std::size_t equals = text.rfind('=');
  if (equals == std::string::npos || equals == 0) throw std::invalid_argument("override wants PATH=B:G or PATH=none: " + text);
  const std::string path = text.substr(0, equals), format = text.substr(equals + 1);
  if (format == "none") {
    options.quantizationOverrides[path] = std::nullopt;
    return;
  }
  const std::size_t colon = format.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("override wants PATH=B:G or PATH=none: " + text);
  options.quantizationOverrides[path] =
      ModelGenerator::AffineFormat{static_cast<unsigned>(number(format.substr(0, colon))), number(format.substr(colon + 1))};
}

int run(int argc, char** argv) {
  // An option in the folder's place (a mistyped command line, "--help") gets the usage, not a folder of that name.
  if (argc < 2 || argv[1][0] == '-') {
    std::cerr << "usage: generate-model OUT_FOLDER [--preset NAME] [--dtype f32|f16|bf16] [--architecture A] [--hidden N]\n"
                 "       [--intermediate N] [--layers N] [--heads N] [--kv-heads N] [--head-dim N] [--vocab N]\n"
                 "       [--tied true|false] [--seed N] [--shards N] [--unaligned]\n"
                 "       [--bits 2|3|4|5|6|8 [--group-size 32|64|128] [--override PATH=B:G|PATH=none ...] [--dequantized]]\n"
                 "--bits writes an mlx affine-quantized folder (scales and biases in --dtype); --dequantized writes\n"
                 "the same weights as f32 values under a plain config. An override's PATH is a module such as\n"
                 "model.layers.0.mlp.down_proj, model.embed_tokens or lm_head.\npresets:";
    for (const auto& name : ModelGenerator::presetNames()) std::cerr << " " << name;
    std::cerr << "\n";
    return 2;
  }
  ModelGenerator::GeneratorOptions options;
  options.shape = ModelGenerator::presetShape("tiny-qwen3");
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--unaligned") {
      options.alignData = false;
      continue;
    }
    if (option == "--dequantized") {
      options.dequantized = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
    const std::string value = argv[++i];
    auto& s = options.shape;
    if (option == "--preset") s = ModelGenerator::presetShape(value);
    else if (option == "--architecture") s.architecture = value;
    else if (option == "--dtype")
      options.weightType = value == "f32"   ? ModelGenerator::WeightType::F32
                           : value == "f16" ? ModelGenerator::WeightType::F16
                           : value == "bf16" ? ModelGenerator::WeightType::BF16
                                             : throw std::invalid_argument("unknown dtype " + value);
    else if (option == "--hidden") s.hiddenSize = number(value);
    else if (option == "--intermediate") s.intermediateSize = number(value);
    else if (option == "--layers") s.layerCount = number(value);
    else if (option == "--heads") s.headCount = number(value);
    else if (option == "--kv-heads") s.kvHeadCount = number(value);
    else if (option == "--head-dim") s.headDim = number(value);
    else if (option == "--vocab") s.vocabSize = number(value);
    else if (option == "--tied") s.tiedEmbeddings = value == "true";
    else if (option == "--seed") options.seed = number(value);
    else if (option == "--shards") options.shards = number(value);
    else if (option == "--bits") options.quantization.bits = static_cast<unsigned>(number(value));
    else if (option == "--group-size") options.quantization.groupSize = number(value);
    else if (option == "--override") addOverride(value, options);
    else throw std::invalid_argument("unknown option " + option);
  }
  const auto generated = ModelGenerator::generateModelFolder(argv[1], options);
  const Foundation::JsonValue summary(Foundation::JsonValue::Object{
      {"folder", argv[1]},
      {"weight_bytes", static_cast<std::int64_t>(generated.weightBytes)},
      {"tokenizer_tokens", static_cast<std::int64_t>(generated.tokenizerTokens)}});
  std::cout << Foundation::writeJson(summary, {.escapeSlashes = false}) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "generate-model: " << error.what() << "\n";
    return 1;
  }
}

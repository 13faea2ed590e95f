// logits-tool MODEL_FOLDER SEQUENCES_JSON OUT_FOLDER [--threads N] [--chunk N]
// Runs the forward pass over the token sequences of SEQUENCES_JSON (a reference.json, or
// {"sequences": [{"name", "tokens"}], "n_greedy": N}) and writes OUT_FOLDER/reference.json with
// <name>.logits.f32 and <name>.greedy.f32 in the same format, for comparison with a reference.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"
#include "Runtime/Compute/ThreadPool.h"
#include "Runtime/Tokens/TokenId.h"
#include "tools/logits-tool/SequenceLogits.h"

namespace {

using Foundation::JsonValue;

// Writes the floats raw in the machine's byte order with no header; the shape is carried by the
// reference.json entry.
void writeFloats(const std::filesystem::path& path, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A two-element [rows, cols] array for the *_shape fields.
JsonValue shape(std::size_t rows, std::size_t cols) {
  return JsonValue(JsonValue::Array{JsonValue(static_cast<std::int64_t>(rows)), JsonValue(static_cast<std::int64_t>(cols))});
}

int run(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: logits-tool MODEL_FOLDER SEQUENCES_JSON OUT_FOLDER [--threads N] [--chunk N]\n";
    return 2;
  }
  std::size_t chunk = 0;
  // Options after the three paths are read as name/value pairs; --chunk defaults to 0, which
  // prefills each sequence as one chunk.
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--threads") Compute::setThreadCount(value);
    else if (option == "--chunk") chunk = value;
    else throw std::runtime_error("unknown option " + option);
  }
  // The model is loaded before the sequences file is read, so its vocabulary size is known for
  // every shape written below.
  const auto model = LanguageModel::Model::load(argv[1]);
  std::ifstream input(argv[2], std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  std::string error;
  const auto request = JsonValue::parse(text.str(), &error);
  if (!request) throw std::runtime_error(std::string(argv[2]) + ": " + error);
  const JsonValue* sequences = request->find("sequences");
  if (!sequences || !sequences->isArray()) throw std::runtime_error(std::string(argv[2]) + ": no \"sequences\" array");
  const JsonValue* greedyValue = request->find("n_greedy");
  // Without an integer n_greedy, 20 greedy steps are taken for each sequence.
  const std::size_t greedySteps = greedyValue && greedyValue->isInteger() ? static_cast<std::size_t>(greedyValue->asInteger()) : 20;

  const std::filesystem::path out = argv[3];
  std::filesystem::create_directories(out);
  const std::size_t vocab = model->config().vocabSize;
  JsonValue::Array written;
  for (const JsonValue& sequence : sequences->asArray()) {
    // An unnamed sequence is called seq plus its position, because written holds one entry per
    // earlier sequence: the third sequence becomes seq2.
    const std::string name(sequence.findString("name").value_or("seq" + std::to_string(written.size())));
    std::vector<Tokens::TokenId> tokens;
    JsonValue::Array tokenValues;
    // Token values are copied to the output as given, alongside the ids cast for the model.
    for (const JsonValue& token : sequence.find("tokens")->asArray()) {
      tokens.push_back(static_cast<Tokens::TokenId>(token.asInteger()));
      tokenValues.push_back(token);
    }
    // Each sequence starts from an empty cache, so earlier sequences do not affect its logits.
    const auto result = LogitsDump::evaluateSequence(*model, tokens, greedySteps, chunk);
    writeFloats(out / (name + ".logits.f32"), result.prompt);
    writeFloats(out / (name + ".greedy.f32"), result.greedyLogits);
    JsonValue::Array greedy;
    for (Tokens::TokenId token : result.greedy) greedy.push_back(JsonValue(static_cast<std::int64_t>(token)));
    JsonValue entry(JsonValue::Object{});
    entry.set("name", name);
    entry.set("n_tokens", static_cast<std::int64_t>(tokens.size()));
    entry.set("tokens", JsonValue(std::move(tokenValues)));
    entry.set("greedy", JsonValue(std::move(greedy)));
    entry.set("logits_file", name + ".logits.f32");
    entry.set("logits_shape", shape(tokens.size(), vocab));
    entry.set("greedy_logits_file", name + ".greedy.f32");
    // greedyLogits holds greedySteps rows of vocab floats each, which matches this shape.
    entry.set("greedy_logits_shape", shape(greedySteps, vocab));
    written.push_back(std::move(entry));
  }
  // The top-level document is written last, only after every sequence's files have been written.
  JsonValue document(JsonValue::Object{});
  document.set("format", "peer-bench logits v1");
  document.set("n_vocab", static_cast<std::int64_t>(vocab));
  document.set("n_greedy", static_cast<std::int64_t>(greedySteps));
  document.set("dtype", "float32, little-endian, row-major");
  document.set("sequences", JsonValue(std::move(written)));
  std::ofstream(out / "reference.json") << Foundation::writeJson(document, {.prettyPrinted = true}) << "\n";
  return 0;
}

}  // namespace

// Any exception becomes a message on standard error and exit status 1; a command line that is too
// short gets status 2 from run.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "logits-tool: " << error.what() << "\n";
    return 1;
  }
}

// Loading model folders: config reading per architecture, and every kind of broken folder giving
// an error that names the file and the problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"
#include "tests/Support/SharedFixtures.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using LanguageModel::parseModelConfig;

// Fixtures are looked up under models/ in the shared fixture location.
fs::path fixtureFolder(const std::string& name) { return TestSupport::sharedFixture(fs::path("models") / name); }

std::string readText(const fs::path& path) { return TestSupport::readFixtureFile(path); }

// Written in binary mode so the text lands byte for byte; write errors are not checked.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces only the first occurrence and throws when the text is absent, so a fixture change that
// drops the text fails loudly instead of testing an unchanged config.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("fixture text not found: " + from);
  return text.replace(at, from.size(), to);
}

// A scratch copy of a fixture folder, removed afterwards.
class FolderCopy {
 public:
  // Only these three files are copied, so the copy has no index or tokenizer files unless a case
  // writes them.
  explicit FolderCopy(const std::string& fixture) {
    for (const char* file : {"config.json", "generation_config.json", "model.safetensors"})
      fs::copy_file(fixtureFolder(fixture) / file, directory_ / file);
  }
  fs::path path() const { return directory_.path(); }

 private:
  // The copy lives and dies with this object, so each case starts from an undamaged folder.
  TestSupport::TemporaryDirectory directory_;
};

// Returns "" when the load succeeds; exceptions other than ModelLoadError propagate to the test.
std::string loadError(const fs::path& folder) {
  try {
    LanguageModel::Model::load(folder);
  } catch (const LanguageModel::ModelLoadError& error) {
    return error.what();
  }
  return "";
}

TEST(ModelConfig, ArchitectureRulesForHeadDimBiasesAndNorms) {
  const auto qwen2 = parseModelConfig(readText(fixtureFolder("qwen2-tiny") / "config.json"));
  EXPECT_EQ(qwen2.architecture, "qwen2");
  // head_dim is read from the fixture's config.
  EXPECT_EQ(qwen2.headDim, 16u);
  EXPECT_TRUE(qwen2.qkvBias);
  EXPECT_FALSE(qwen2.outputBias);
  const auto qwen3 = parseModelConfig(readText(fixtureFolder("qwen3-tiny") / "config.json"));
  EXPECT_TRUE(qwen3.qkNorm);
  EXPECT_FALSE(qwen3.qkvBias);
  const auto llama = parseModelConfig(readText(fixtureFolder("llama-tiny") / "config.json"));
  EXPECT_EQ(llama.ropeScaling.type, Compute::RopeScaling::Type::Llama3);
  EXPECT_EQ(llama.ropeScaling.factor, 8.0);
  EXPECT_EQ(llama.eosTokenIds, (std::vector<std::int64_t>{857, 864, 865}));
  // Without "model_type" the class name decides; qwen3 without head_dim uses 128.
  const auto byClass = parseModelConfig(
      R"({"architectures": ["Qwen3ForCausalLM"], "hidden_size": 64, "intermediate_size": 8, "num_hidden_layers": 1,
          "num_attention_heads": 2, "vocab_size": 10})");
  // With no model_type, the Qwen3ForCausalLM class picks the architecture, and with no
  // num_key_value_heads the attention head count of 2 is used.
  EXPECT_EQ(byClass.architecture, "qwen3");
  EXPECT_EQ(byClass.headDim, 128u);
  EXPECT_EQ(byClass.kvHeadCount, 2u);
}

TEST(ModelConfig, GenerationConfigEosListReplacesTheConfigs) {
  const auto config = LanguageModel::readModelConfig(fixtureFolder("qwen2-tiny"));
  // The list from generation_config.json replaces the one in config.json.
  EXPECT_EQ(config.eosTokenIds, (std::vector<std::int64_t>{758, 756}));
  EXPECT_EQ(config.bosTokenId, 756);
}

// Each case swaps one fragment of the qwen3 config; if parsing does not throw, message stays empty
// and both checks fail.
TEST(ModelConfig, RejectsBadConfigsWithTheFieldNamed) {
  const std::string base = readText(fixtureFolder("qwen3-tiny") / "config.json");
  struct Case {
    std::string from, to, message;
  };
  const Case cases[] = {
      {R"("model_type": "qwen3")", R"("model_type": "gpt9")", "unknown architecture 'gpt9' (supported: llama, mistral, qwen2, qwen3)"},
      {R"("hidden_size": 64)", R"("hidden_size": 9223372036854775807)", "\"hidden_size\" must be an integer from 1 to"},
      {R"("vocab_size": 704)", R"("vocab_size": 0)", "\"vocab_size\" must be an integer"},
      {R"("vocab_size": 704)", R"("vocab_size": 704.5)", "\"vocab_size\" must be an integer"},
      {R"("num_hidden_layers": 2)", R"("num_hidden_layerz": 2)", "\"num_hidden_layers\" is missing"},
      {R"("num_key_value_heads": 2)", R"("num_key_value_heads": 3)", "not a multiple of num_key_value_heads"},
      {R"("head_dim": 16)", R"("head_dim": 15)", "must be even"},
      {R"("rope_scaling": null)", R"("rope_scaling": {"rope_type": "yarn", "factor": 4})", "rope scaling type 'yarn' is not supported"},
      {R"("hidden_act": "silu")", R"("hidden_act": "relu")", "activation 'relu' is not supported"},
      {R"("rms_norm_eps": 1e-06)", R"("rms_norm_eps": -1)", "\"rms_norm_eps\""},
      {R"("rms_norm_eps": 1e-06)", R"("rms_norm_eps": 1e400)", "\"rms_norm_eps\" holds 1e400, beyond the range of a double"},
      {R"("use_cache": true)", R"("quantization": {"group_size": 64, "bits": 4, "mode": "mxfp4"})", "quantization mode 'mxfp4' is not supported"},
      {R"("eos_token_id": 678)", R"("eos_token_id": "x")", "\"eos_token_id\""},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      parseModelConfig(replaced(base, c.from, c.to));
    } catch (const LanguageModel::ModelLoadError& error) {
      message = error.what();
    }
    // rfind(..., 0) == 0 checks that the message starts with the file name.
    EXPECT_EQ(message.rfind("config.json: ", 0), 0u) << c.to << " -> " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.to << " -> " << message;
  }
  // A path that does not exist fails before any file is read.
  EXPECT_NE(loadError("/nonexistent/folder").find("not a directory"), std::string::npos);
}

TEST(ModelFolder, BrokenFoldersNameTheFileAndTheProblem) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"no config", [](const fs::path& p) { fs::remove(p / "config.json"); }, "config.json: cannot be read"},
      {"no weights", [](const fs::path& p) { fs::remove(p / "model.safetensors"); }, "no model*.safetensors weights"},
      {"truncated weights",
       [](const fs::path& p) { fs::resize_file(p / "model.safetensors", fs::file_size(p / "model.safetensors") - 100); },
       "model.safetensors: "},
      {"dimension that does not match the weights",
       [](const fs::path& p) {
         // Raising intermediate_size from 128 to 256 makes the config imply [256, 64] for
         // gate_proj, while the file still stores [128, 64].
         writeText(p / "config.json", replaced(readText(p / "config.json"), R"("intermediate_size": 128)", R"("intermediate_size": 256)"));
       },
       "model.safetensors: tensor 'model.layers.0.mlp.gate_proj.weight' has shape [128, 64] where the config implies [256, 64]"},
      {"more layers than the weights hold",
       [](const fs::path& p) {
         // Raising the count from 2 to 3 makes the loader look for layer index 2, which the
         // weights lack.
         writeText(p / "config.json", replaced(readText(p / "config.json"), R"("num_hidden_layers": 2)", R"("num_hidden_layers": 3)"));
       },
       "model.safetensors: tensor 'model.layers.2.input_layernorm.weight' is missing"},
      {"untied without an output matrix",
       [](const fs::path& p) {
         writeText(p / "config.json", replaced(readText(p / "config.json"), R"("tie_word_embeddings": true)", R"("tie_word_embeddings": false)"));
       },
       "config.json: tie_word_embeddings is false but the weights have no lm_head.weight"},
      {"index naming a missing shard",
       [](const fs::path& p) {
         // The index names a shard that was never copied into the folder.
         writeText(p / "model.safetensors.index.json", R"({"metadata": {}, "weight_map": {"model.norm.weight": "model-00001-of-00002.safetensors"}})");
       },
       "model-00001-of-00002.safetensors: cannot open"},
      {"index naming a path outside the folder",
       [](const fs::path& p) {
         // A shard name with "../" must be rejected rather than opened outside the folder.
         writeText(p / "model.safetensors.index.json", R"({"weight_map": {"model.norm.weight": "../model.safetensors"}})");
       },
       "model.safetensors.index.json: shard name '../model.safetensors' is not a file in the model folder"},
      {"broken generation config", [](const fs::path& p) { writeText(p / "generation_config.json", "{"); },
       "generation_config.json: not valid JSON"},
  };
  for (const Case& c : cases) {
    FolderCopy folder("qwen3-tiny");
    c.damage(folder.path());
    const std::string message = loadError(folder.path());
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

// First the single file is found only by its numbered name, then through an index that lists one
// tensor and a total_size of 1; both loads must give the fixture's 2 layers.
TEST(ModelFolder, LoadsShardsListedInAnIndexOrFoundByName) {
  FolderCopy folder("llama-tiny");
  fs::rename(folder.path() / "model.safetensors", folder.path() / "model-00001-of-00001.safetensors");
  EXPECT_EQ(LanguageModel::Model::load(folder.path())->config().layerCount, 2u);
  writeText(folder.path() / "model.safetensors.index.json",
            R"({"metadata": {"total_size": 1}, "weight_map": {"model.norm.weight": "model-00001-of-00001.safetensors"}})");
  EXPECT_EQ(LanguageModel::Model::load(folder.path())->config().layerCount, 2u);
}

TEST(Model, RejectsTokensOutsideTheVocabularyAndPositionsPastTheLimit) {
  const auto model = LanguageModel::Model::load(fixtureFolder("qwen3-tiny"));
  auto cache = model->makeCache();
  // 704 is the fixture's vocab_size, one past the last valid id.
  EXPECT_THROW(model->forward(std::vector<std::int32_t>{704}, cache, LanguageModel::LogitRows::Last), std::invalid_argument);
  EXPECT_THROW(model->forward(std::vector<std::int32_t>{-1}, cache, LanguageModel::LogitRows::Last), std::invalid_argument);
  // Rejected tokens leave the cache empty.
  EXPECT_EQ(cache.length(), 0u);
  // The last argument gives room for 4 positions, so 5 tokens throw length_error.
  LanguageModel::KVCache small(2, 2, 16, 4);
  EXPECT_THROW(model->forward(std::vector<std::int32_t>(5, 1), small, LanguageModel::LogitRows::Last), std::length_error);
}

}  // namespace

/*
 * Loads a model folder. The optional tokenizer_config.json supplies the class check and the
 * special-token strings. The chat template comes from the first of three sources that has one, and
 * finally tokenizer.json is loaded through Tokenizer::fromFile. Optional files go through
 * readOptionalFile, which checks the size limit before reading. chatTemplateFor later chooses
 * among the templates collected at load time.
 */
#include "Runtime/Tokenizers/PretrainedTokenizer.h"

#include "Runtime/Tokenizers/Detail/JsonFields.h"

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>

namespace Tokenizers {
namespace {

using Foundation::JsonValue;

// Tokenizer classes whose files this library reads as they are meant (all byte-pair tokenizers
// described by tokenizer.json); named without the "Fast" suffix.
constexpr std::array<std::string_view, 12> kKnownTokenizerClasses = {
    "PreTrainedTokenizer", "TokenizersBackend", "GPT2Tokenizer", "LlamaTokenizer", "CodeLlamaTokenizer", "Qwen2Tokenizer",
    "GemmaTokenizer", "CohereTokenizer", "GPTNeoXTokenizer", "CodeGenTokenizer", "BloomTokenizer", "SmolLM3Tokenizer"};

// A single "Fast" suffix is stripped, so "GPT2TokenizerFast" matches. The comparison is exact and
// case-sensitive.
bool isKnownTokenizerClass(std::string_view name) {
  if (name.ends_with("Fast")) name.remove_suffix(4);
  for (std::string_view known : kKnownTokenizerClasses)
    if (known == name) return true;
  return false;
}

// The text of an optional file, or nothing when it does not exist.
std::optional<std::string> readOptionalFile(const std::filesystem::path& path, const LoadSettings& settings) {
  std::error_code error;
  // exists with an error code returns false on error, so a path that cannot be checked is treated
  // as absent.
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  // The size is checked before reading, so an oversized file is never loaded into memory.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw TokenizerFileError("cannot read " + path.string() + ": " + error.message());
  if (size > settings.largestFileSize)
    throw TokenizerFileError(path.string() + " is larger than " + std::to_string(settings.largestFileSize) + " bytes");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Catches a file that exists but could not be opened or read.
  if (!in) throw TokenizerFileError("cannot read " + path.string());
  return std::move(text).str();
}

// Accepts only a top-level object. Parse errors are prefixed with the file name.
JsonValue parseObject(const std::string& text, const std::string& fileName) {
  std::string error;
  auto json = JsonValue::parse(text, &error);
  if (!json) throw MalformedTokenizerError(fileName + ": " + error);
  if (!json->isObject()) throw MalformedTokenizerError(fileName + ": the document must be an object");
  return std::move(*json);
}

// A special token of tokenizer_config.json: a string, an added-token object with "content", or null.
std::optional<std::string> specialToken(const JsonValue& config, std::string_view key) {
  const JsonValue* value = config.find(key);
  if (value == nullptr || value->isNull()) return std::nullopt;
  if (value->isString()) return value->asString();
  if (value->isObject()) return JsonFields::string(*value, "content", "tokenizer_config.json " + std::string(key));
  throw MalformedTokenizerError("tokenizer_config.json: \"" + std::string(key) + "\" must be a string or an object");
}

}  // namespace

std::shared_ptr<PretrainedTokenizer> PretrainedTokenizer::fromFolder(const std::filesystem::path& folder,
                                                                     const LoadSettings& settings, bool strict) {
  // Uses new directly because the constructor is private, which make_shared cannot reach.
  std::shared_ptr<PretrainedTokenizer> result(new PretrainedTokenizer());
  const auto configText = readOptionalFile(folder / "tokenizer_config.json", settings);
  // With no config file the config is an empty object, so every later lookup finds nothing and its
  // default applies.
  result->config_ = configText ? parseObject(*configText, "tokenizer_config.json") : JsonValue(JsonValue::Object{});
  const JsonValue& config = result->config_;

  // A missing class is always accepted, and an unknown class is rejected only in strict mode.
  if (const auto tokenizerClass = JsonFields::optionalString(config, "tokenizer_class", "tokenizer_config.json");
      tokenizerClass && strict && !isKnownTokenizerClass(*tokenizerClass))
    throw UnsupportedTokenizerError("unsupported tokenizer class \"" + *tokenizerClass + "\"");
  result->bosToken_ = specialToken(config, "bos_token");
  result->eosToken_ = specialToken(config, "eos_token");
  result->unknownToken_ = specialToken(config, "unk_token");

  // The chat template: chat_template.jinja, else chat_template.json, else tokenizer_config.json.
  std::optional<JsonValue> templateValue;
  // The sources are checked in order of precedence. The .jinja file's raw text becomes a string
  // template. The template value from chat_template.json or from the config may be a string or a
  // list.
  if (auto jinja = readOptionalFile(folder / "chat_template.jinja", settings)) {
    templateValue = JsonValue(std::move(*jinja));
  } else if (auto templateJson = readOptionalFile(folder / "chat_template.json", settings)) {
    const JsonValue document = parseObject(*templateJson, "chat_template.json");
    templateValue = JsonFields::required(document, "chat_template", "chat_template.json");
  } else if (const JsonValue* inConfig = config.find("chat_template"); inConfig && !inConfig->isNull()) {
    templateValue = *inConfig;
  }
  if (templateValue) {
    constexpr std::string_view context = "chat_template";
    if (templateValue->isString()) {
      result->chatTemplates_.push_back({"default", templateValue->asString()});
    } else if (templateValue->isArray()) {
      for (const JsonValue& named : templateValue->asArray()) {
        JsonFields::object(named, context);
        result->chatTemplates_.push_back({JsonFields::string(named, "name", context), JsonFields::string(named, "template", context)});
      }
    } else {
      JsonFields::fail(context, "must be a string or a list of named templates");
    }
  }

  // tokenizer.json is read last, so errors in the config or the template surface first.
  result->tokenizer_ = Tokenizer::fromFile(folder / "tokenizer.json", settings.largestFileSize);
  return result;
}

// With withTools set, a "tool_use" template is returned as soon as it is met. Otherwise the last
// "default" wins, and the result is null when there is none. For example, a list holding only
// "tool_use" with withTools false gives null.
const std::string* PretrainedTokenizer::chatTemplateFor(bool withTools) const {
  const std::string* chosen = nullptr;
  for (const NamedTemplate& named : chatTemplates_) {
    if (withTools && named.name == "tool_use") return &named.source;
    if (named.name == "default") chosen = &named.source;
  }
  return chosen;
}

}  // namespace Tokenizers

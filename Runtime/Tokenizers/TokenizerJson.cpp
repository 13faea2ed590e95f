// Reading tokenizer.json. The vocabulary and merges (hundreds of thousands of entries in real
// files) are read straight from simdjson's document, which keeps loading fast; the small pipeline
// steps go through Foundation's JsonValue.
#include "Runtime/Tokenizers/JsonFields.h"
#include "Runtime/Tokenizers/PaddedFileView.h"
#include "Runtime/Tokenizers/Tokenizer.h"

#include <simdjson.h>

#include <cstring>

namespace Tokenizers {
namespace {

using simdjson::dom::element;

[[noreturn]] void fail(std::string_view problem) { throw MalformedTokenizerError("tokenizer.json: " + std::string(problem)); }

Foundation::JsonValue toJsonValue(element value) {
  std::string error;
  auto converted = Foundation::JsonValue::parse(simdjson::minify(value), &error);
  if (!converted) fail(error);
  return std::move(*converted);
}

// The field's value, or JSON null when absent.
Foundation::JsonValue section(simdjson::dom::object root, std::string_view key) {
  element value;
  if (root[key].get(value) != simdjson::SUCCESS) return Foundation::JsonValue();
  return toJsonValue(value);
}

std::optional<std::string> optionalString(simdjson::dom::object model, std::string_view key) {
  element value;
  if (model[key].get(value) != simdjson::SUCCESS || value.is_null()) return std::nullopt;
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) fail("model." + std::string(key) + " must be a string");
  return std::string(text);
}

bool flag(simdjson::dom::object model, std::string_view key) {
  element value;
  if (model[key].get(value) != simdjson::SUCCESS || value.is_null()) return false;
  bool result;
  if (value.get(result) != simdjson::SUCCESS) fail("model." + std::string(key) + " must be true or false");
  return result;
}

std::unique_ptr<BytePairModel> readModel(simdjson::dom::object root) {
  simdjson::dom::object model;
  if (root["model"].get(model) != simdjson::SUCCESS) fail("\"model\" must be an object");
  std::string_view type = "BPE";
  element typeValue;
  if (model["type"].get(typeValue) == simdjson::SUCCESS && typeValue.get(type) != simdjson::SUCCESS)
    fail("model.type must be a string");
  if (type != "BPE") throw UnsupportedTokenizerError("unsupported tokenizer model \"" + std::string(type) + "\"");

  element dropout;
  if (model["dropout"].get(dropout) == simdjson::SUCCESS && !dropout.is_null()) {
    double probability;
    if (dropout.get(probability) != simdjson::SUCCESS) fail("model.dropout must be a number");
    if (probability > 0) throw UnsupportedTokenizerError("BPE dropout is not supported");
  }

  BytePairModel::Settings settings;
  settings.unknownToken = optionalString(model, "unk_token");
  settings.continuingSubwordPrefix = optionalString(model, "continuing_subword_prefix");
  settings.endOfWordSuffix = optionalString(model, "end_of_word_suffix");
  settings.fuseUnknown = flag(model, "fuse_unk");
  settings.byteFallback = flag(model, "byte_fallback");
  settings.ignoreMerges = flag(model, "ignore_merges");

  simdjson::dom::object vocabularyObject;
  if (model["vocab"].get(vocabularyObject) != simdjson::SUCCESS) fail("model.vocab must be an object");
  std::vector<BytePairModel::VocabularyEntry> vocabulary;
  vocabulary.reserve(vocabularyObject.size());
  for (auto [token, idValue] : vocabularyObject) {
    int64_t id;
    if (idValue.get(id) != simdjson::SUCCESS || id < 0 || id > BytePairModel::kMaximumId)
      fail("model.vocab: the id of \"" + std::string(token) + "\" must be an integer from 0 to " +
           std::to_string(BytePairModel::kMaximumId));
    vocabulary.emplace_back(token, static_cast<std::int32_t>(id));
  }

  std::vector<BytePairModel::MergeEntry> merges;
  simdjson::dom::array mergeArray;
  element mergesValue;
  if (model["merges"].get(mergesValue) == simdjson::SUCCESS && !mergesValue.is_null()) {
    if (mergesValue.get(mergeArray) != simdjson::SUCCESS) fail("model.merges must be an array");
    merges.reserve(mergeArray.size());
    for (element merge : mergeArray) {
      std::string_view text;
      simdjson::dom::array pair;
      const std::string where = "model.merges[" + std::to_string(merges.size()) + "]";
      if (merge.get(text) == simdjson::SUCCESS) {
        // "a b": the first space separates the two parts.
        const std::size_t space = text.find(' ');
        if (space == std::string_view::npos) fail(where + " must be two tokens separated by a space");
        merges.emplace_back(text.substr(0, space), text.substr(space + 1));
      } else if (merge.get(pair) == simdjson::SUCCESS && pair.size() == 2) {
        std::string_view left, right;
        if (pair.at(0).get(left) != simdjson::SUCCESS || pair.at(1).get(right) != simdjson::SUCCESS)
          fail(where + " must hold two strings");
        merges.emplace_back(left, right);
      } else {
        fail(where + " must be \"a b\" or [\"a\", \"b\"]");
      }
    }
  }
  return std::make_unique<BytePairModel>(std::move(settings), vocabulary, merges);
}

std::vector<AddedToken> readAddedTokens(const Foundation::JsonValue& json) {
  constexpr std::string_view context = "tokenizer.json added_tokens";
  std::vector<AddedToken> tokens;
  if (json.isNull()) return tokens;
  if (!json.isArray()) JsonFields::fail(context, "expected an array");
  for (const auto& entry : json.asArray()) {
    JsonFields::object(entry, context);
    AddedToken token;
    token.id = static_cast<std::int32_t>(JsonFields::integer(JsonFields::required(entry, "id", context), 0,
                                                             BytePairModel::kMaximumId, context));
    token.content = JsonFields::string(entry, "content", context);
    token.singleWord = JsonFields::boolean(entry, "single_word", false, context);
    token.leftStrip = JsonFields::boolean(entry, "lstrip", false, context);
    token.rightStrip = JsonFields::boolean(entry, "rstrip", false, context);
    token.special = JsonFields::boolean(entry, "special", false, context);
    token.normalized = JsonFields::boolean(entry, "normalized", !token.special, context);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Reads tokenizer.json from `json`, which has SIMDJSON_PADDING readable bytes after its end.
std::unique_ptr<Tokenizer> fromPaddedJson(std::string_view json) {
  simdjson::dom::parser parser;
  element document;
  if (const auto error = parser.parse(json.data(), json.size(), false).get(document); error != simdjson::SUCCESS)
    fail(simdjson::error_message(error));
  simdjson::dom::object root;
  if (document.get(root) != simdjson::SUCCESS) fail("the document must be an object");

  Tokenizer::Pipeline pipeline;
  pipeline.normalizer = makeNormalizer(section(root, "normalizer"));
  pipeline.preTokenizer = makePreTokenizer(section(root, "pre_tokenizer"));
  pipeline.model = readModel(root);
  pipeline.postProcessor = makePostProcessor(section(root, "post_processor"));
  pipeline.decoder = makeDecoder(section(root, "decoder"));
  pipeline.addedVocabulary = AddedVocabulary(readAddedTokens(section(root, "added_tokens")), pipeline.normalizer.get());
  return std::make_unique<Tokenizer>(std::move(pipeline));
}

}  // namespace

std::unique_ptr<Tokenizer> Tokenizer::fromJson(std::string_view json) {
  std::unique_ptr<char[]> padded(new char[json.size() + simdjson::SIMDJSON_PADDING]);
  std::memcpy(padded.get(), json.data(), json.size());
  std::memset(padded.get() + json.size(), 0, simdjson::SIMDJSON_PADDING);
  return fromPaddedJson(std::string_view(padded.get(), json.size()));
}

std::unique_ptr<Tokenizer> Tokenizer::fromFile(const std::filesystem::path& path, std::uintmax_t largestSize) {
  const PaddedFileView file(path, simdjson::SIMDJSON_PADDING, largestSize);
  return fromPaddedJson(file.text());
}

}  // namespace Tokenizers

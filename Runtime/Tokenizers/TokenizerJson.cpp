// Reading tokenizer.json. The file is read once, front to back, with simdjson's on-demand parser:
// the vocabulary and merges (hundreds of thousands of entries in real files) go straight from the
// text into the model's tables, with no document tree built for them; the small pipeline steps
// are handed as their JSON text to Foundation's JsonValue.
#include "Runtime/Tokenizers/Detail/JsonFields.h"
#include "Runtime/Tokenizers/Detail/PaddedFileView.h"
#include "Runtime/Tokenizers/Tokenizer.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace Tokenizers {
namespace {

namespace ondemand = simdjson::ondemand;

[[noreturn]] void fail(std::string_view problem) { throw MalformedTokenizerError("tokenizer.json: " + std::string(problem)); }

// Ends the reading when simdjson reports a fault in the text.
template <typename T>
T take(simdjson::simdjson_result<T> result) {
  T value;
  if (const auto error = std::move(result).get(value); error != simdjson::SUCCESS) fail(simdjson::error_message(error));
  return value;
}

// The value's own JSON text, read strictly by JsonValue.
Foundation::JsonValue toJsonValue(ondemand::value value) {
  std::string_view text;
  switch (take(value.type())) {
    case ondemand::json_type::object: text = take(take(value.get_object()).raw_json()); break;
    case ondemand::json_type::array: text = take(take(value.get_array()).raw_json()); break;
    default: text = value.raw_json_token(); break;
  }
  std::string error;
  auto converted = Foundation::JsonValue::parse(text, &error);
  if (!converted) fail(error);
  return std::move(*converted);
}

std::optional<std::string> optionalString(ondemand::value value, std::string_view key) {
  if (take(value.is_null())) return std::nullopt;
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) fail("model." + std::string(key) + " must be a string");
  return std::string(text);
}

bool flag(ondemand::value value, std::string_view key) {
  if (take(value.is_null())) return false;
  bool result;
  if (value.get_bool().get(result) != simdjson::SUCCESS) fail("model." + std::string(key) + " must be true or false");
  return result;
}

// The vocabulary and the merges are read into tables of views, into the document where a string
// has no escapes (most do not, and this spares copying them) and into the parser's buffers where it
// has; the views are valid until the parser goes away.
using Vocabulary = std::vector<BytePairModel::VocabularyEntry, LargePageAllocator<BytePairModel::VocabularyEntry>>;
using Merges = std::vector<BytePairModel::MergeEntry, LargePageAllocator<BytePairModel::MergeEntry>>;

// The text of a string value, or nothing when the value is not a string.
std::optional<std::string_view> stringText(ondemand::value value) {
  // The token runs up to the next structural character, so its last quote is the closing one.
  const std::string_view token = value.raw_json_token();
  const std::size_t close = token.find_last_of('"');
  if (!token.empty() && token[0] == '"' && close > 0 && token.find('\\', 1) > close) return token.substr(1, close - 1);
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// The key of a field; `documentEnd` bounds the search for its closing quote.
std::string_view keyText(ondemand::field& field, const char* documentEnd) {
  const char* begin = field.key().raw();
  const std::size_t room = static_cast<std::size_t>(documentEnd - begin);
  const auto* quote = static_cast<const char*>(std::memchr(begin, '"', room));
  if (quote != nullptr && std::memchr(begin, '\\', static_cast<std::size_t>(quote - begin)) == nullptr)
    return std::string_view(begin, static_cast<std::size_t>(quote - begin));
  return take(field.unescaped_key());
}

void readVocabulary(ondemand::value value, const char* documentEnd, Vocabulary& vocabulary) {
  ondemand::object entries;
  if (value.get_object().get(entries) != simdjson::SUCCESS) fail("model.vocab must be an object");
  // Counting first is a quick pass over the parser's index, and spares growing the table.
  vocabulary.reserve(take(entries.count_fields()));
  for (auto entry : entries) {
    ondemand::field field = take(std::move(entry));
    const std::string_view token = keyText(field, documentEnd);
    int64_t id;
    if (field.value().get_int64().get(id) != simdjson::SUCCESS || id < 0 || id > BytePairModel::kMaximumId)
      fail("model.vocab: the id of \"" + std::string(token) + "\" must be an integer from 0 to " +
           std::to_string(BytePairModel::kMaximumId));
    vocabulary.emplace_back(token, static_cast<TokenId>(id));
  }
}

void readMerges(ondemand::value value, Merges& merges) {
  if (take(value.is_null())) return;
  ondemand::array entries;
  if (value.get_array().get(entries) != simdjson::SUCCESS) fail("model.merges must be an array");
  merges.reserve(take(entries.count_elements()));
  for (auto entry : entries) {
    ondemand::value merge = take(std::move(entry));
    const auto where = [&] { return "model.merges[" + std::to_string(merges.size()) + "]"; };
    const ondemand::json_type type = take(merge.type());
    if (type == ondemand::json_type::string) {
      // "a b": the first space separates the two parts.
      const std::optional<std::string_view> text = stringText(merge);
      const std::size_t space = text ? text->find(' ') : std::string_view::npos;
      if (space == std::string_view::npos) fail(where() + " must be two tokens separated by a space");
      merges.emplace_back(text->substr(0, space), text->substr(space + 1));
      continue;
    }
    std::string_view parts[2];
    std::size_t count = 0;
    if (type == ondemand::json_type::array) {
      for (auto part : take(merge.get_array())) {
        const std::optional<std::string_view> text = count < 2 ? stringText(take(std::move(part))) : std::nullopt;
        if (!text) {
          count = 3;
          break;
        }
        parts[count++] = *text;
      }
    }
    if (count != 2) fail(where() + " must be \"a b\" or [\"a\", \"b\"]");
    merges.emplace_back(parts[0], parts[1]);
  }
}

std::unique_ptr<BytePairModel> readModel(ondemand::value value, const char* documentEnd) {
  ondemand::object model;
  if (value.get_object().get(model) != simdjson::SUCCESS) fail("\"model\" must be an object");
  // The kind comes first, wherever the file puts it: another model's tables are not BPE's.
  std::string_view type = "BPE";
  ondemand::value typeValue;
  if (model.find_field_unordered("type").get(typeValue) == simdjson::SUCCESS &&
      typeValue.get_string().get(type) != simdjson::SUCCESS)
    fail("model.type must be a string");
  if (type != "BPE") throw UnsupportedTokenizerError("unsupported tokenizer model \"" + std::string(type) + "\"");
  if (const auto error = model.reset().error(); error != simdjson::SUCCESS) fail(simdjson::error_message(error));

  BytePairModel::Settings settings;
  Vocabulary vocabulary;
  Merges merges;
  bool sawVocabulary = false, sawMerges = false;
  for (auto field : model) {
    const std::string_view key = take(field.unescaped_key());
    ondemand::value fieldValue = take(field.value());
    // A key given twice counts with its first value.
    if (key == "vocab" && !sawVocabulary) {
      sawVocabulary = true;
      readVocabulary(fieldValue, documentEnd, vocabulary);
    } else if (key == "merges" && !sawMerges) {
      sawMerges = true;
      readMerges(fieldValue, merges);
    } else if (key == "dropout") {
      if (take(fieldValue.is_null())) continue;
      double probability;
      if (fieldValue.get_double().get(probability) != simdjson::SUCCESS) fail("model.dropout must be a number");
      if (probability > 0) throw UnsupportedTokenizerError("BPE dropout is not supported");
    } else if (key == "unk_token" && !settings.unknownToken) {
      settings.unknownToken = optionalString(fieldValue, key);
    } else if (key == "continuing_subword_prefix" && !settings.continuingSubwordPrefix) {
      settings.continuingSubwordPrefix = optionalString(fieldValue, key);
    } else if (key == "end_of_word_suffix" && !settings.endOfWordSuffix) {
      settings.endOfWordSuffix = optionalString(fieldValue, key);
    } else if (key == "fuse_unk") {
      settings.fuseUnknown = flag(fieldValue, key);
    } else if (key == "byte_fallback") {
      settings.byteFallback = flag(fieldValue, key);
    } else if (key == "ignore_merges") {
      settings.ignoreMerges = flag(fieldValue, key);
    }
  }
  if (!sawVocabulary) fail("model.vocab must be an object");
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
    token.id = static_cast<TokenId>(JsonFields::integer(JsonFields::required(entry, "id", context), 0,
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
  // The parser's index takes four bytes per byte of text. It is made large enough that the C
  // library always maps it on its own, past the sizes that it may serve from a heap: it then goes
  // back to the system with the parser instead of staying in the process after the load.
  constexpr std::size_t kSmallestCapacity = std::size_t{9} << 20;
  ondemand::parser parser;
  if (const auto error = parser.allocate(std::max(json.size(), kSmallestCapacity)); error != simdjson::SUCCESS)
    fail(simdjson::error_message(error));
  ondemand::document document = take(parser.iterate(json.data(), json.size(), json.size() + simdjson::SIMDJSON_PADDING));
  ondemand::object root;
  if (document.get_object().get(root) != simdjson::SUCCESS) fail("the document must be an object");
  // Only white space may follow the object (the parser stops reading at its end).
  const std::string_view object = take(root.raw_json());
  if (json.find_first_not_of(" \t\r\n", static_cast<std::size_t>(object.data() + object.size() - json.data())) != std::string_view::npos)
    fail("unexpected text after the document");
  if (const auto error = root.reset().error(); error != simdjson::SUCCESS) fail(simdjson::error_message(error));

  // The steps are made after the reading, in pipeline order (the added tokens need the
  // normalizer); the model is made as it is read, while the parser holds its texts.
  Foundation::JsonValue normalizer, preTokenizer, postProcessor, decoder, addedTokens;
  bool sawNormalizer = false, sawPreTokenizer = false, sawPostProcessor = false, sawDecoder = false, sawAddedTokens = false;
  std::unique_ptr<BytePairModel> model;
  const auto readSection = [](ondemand::value value, bool& seen, Foundation::JsonValue& section) {
    // A key given twice counts with its first value.
    if (seen) return;
    seen = true;
    section = toJsonValue(value);
  };
  for (auto field : root) {
    const std::string_view key = take(field.unescaped_key());
    ondemand::value value = take(field.value());
    if (key == "model") {
      if (!model) model = readModel(value, json.data() + json.size());
    } else if (key == "normalizer") {
      readSection(value, sawNormalizer, normalizer);
    } else if (key == "pre_tokenizer") {
      readSection(value, sawPreTokenizer, preTokenizer);
    } else if (key == "post_processor") {
      readSection(value, sawPostProcessor, postProcessor);
    } else if (key == "decoder") {
      readSection(value, sawDecoder, decoder);
    } else if (key == "added_tokens") {
      readSection(value, sawAddedTokens, addedTokens);
    }
  }
  if (!model) fail("\"model\" must be an object");

  Tokenizer::Pipeline pipeline;
  pipeline.normalizer = makeNormalizer(normalizer);
  pipeline.preTokenizer = makePreTokenizer(preTokenizer);
  pipeline.model = std::move(model);
  pipeline.postProcessor = makePostProcessor(postProcessor);
  pipeline.decoder = makeDecoder(decoder);
  pipeline.addedVocabulary = AddedVocabulary(readAddedTokens(addedTokens), pipeline.normalizer.get());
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

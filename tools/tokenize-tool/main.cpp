// tokenize-tool MODEL_FOLDER: encodes and decodes with a model folder's tokenizer, one JSON line
// per request on standard input:
//   {"text": "...", "add_special_tokens": true}   ->  {"ids": [...], "tokens": [...]}
//   {"ids": [...], "skip_special_tokens": false}  ->  {"text": "..."}
// A line that cannot be understood gets {"error": "..."} and the tool goes on.
#include "Platform/Foundation/JsonWriter.h"
#include "Runtime/Tokenizers/PretrainedTokenizer.h"
#include "Runtime/Tokens/TokenId.h"

#include <iostream>
#include <string>

namespace {

using Foundation::JsonValue;

// An absent key gives fallback. A key holding any non-boolean value throws, and the main loop
// turns that into an error line instead of guessing a truth value.
bool flagOf(const JsonValue& request, std::string_view key, bool fallback) {
  const JsonValue* value = request.find(key);
  if (value == nullptr) return fallback;
  if (!value->isBoolean()) throw std::invalid_argument("\"" + std::string(key) + "\" must be true or false");
  return value->asBoolean();
}

// "text" is looked for first, so a request carrying both a text and "ids" is encoded and its ids
// are ignored.
JsonValue answer(const Tokenizers::PretrainedTokenizer& tokenizer, const JsonValue& request) {
  if (!request.isObject()) throw std::invalid_argument("a request is a JSON object");
  if (const auto text = request.findString("text")) {
    JsonValue::Array ids, tokens;
    // tokens stays in step with ids, one entry each, and an id with no token string gets "".
    for (const Tokens::TokenId id : tokenizer.encode(*text, flagOf(request, "add_special_tokens", true))) {
      ids.emplace_back(static_cast<std::int64_t>(id));
      tokens.emplace_back(tokenizer.idToToken(id).value_or(""));
    }
    return JsonValue(JsonValue::Object{{"ids", JsonValue(std::move(ids))}, {"tokens", JsonValue(std::move(tokens))}});
  }
  // An "ids" that is not an array falls through to the final throw.
  if (const JsonValue* idList = request.find("ids"); idList && idList->isArray()) {
    std::vector<Tokens::TokenId> ids;
    for (const JsonValue& id : idList->asArray()) {
      // The range is checked before narrowing, so 4294967296 is refused here instead of being cut
      // down by the cast.
      if (!id.isInteger() || id.asInteger() < INT32_MIN || id.asInteger() > INT32_MAX)
        throw std::invalid_argument("\"ids\" must hold 32-bit integers");
      ids.push_back(static_cast<Tokens::TokenId>(id.asInteger()));
    }
    return JsonValue(JsonValue::Object{{"text", JsonValue(tokenizer.decode(ids, flagOf(request, "skip_special_tokens", false)))}});
  }
  throw std::invalid_argument("a request has \"text\" or \"ids\"");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tokenize-tool MODEL_FOLDER < requests.jsonl\n";
    return 2;
  }
  // The tokenizer is loaded once before any request, and failing to load it ends the tool with
  // status 1. Bad requests only produce error lines.
  std::shared_ptr<Tokenizers::PretrainedTokenizer> tokenizer;
  try {
    tokenizer = Tokenizers::PretrainedTokenizer::fromFolder(argv[1], Tokenizers::LoadSettings::shared(), true);
  } catch (const std::exception& error) {
    std::cerr << "tokenize-tool: " << error.what() << "\n";
    return 1;
  }
  // Compact output keeps each response on one line, matching one request per line.
  const Foundation::JsonWriteOptions compact{.prettyPrinted = false, .sortedKeys = false, .escapeSlashes = false};
  std::string line;
  // Every input line gets exactly one output line, and a line that fails to parse gets an error
  // object.
  while (std::getline(std::cin, line)) {
    JsonValue response;
    try {
      std::string error;
      const auto request = JsonValue::parse(line, &error);
      if (!request) throw std::invalid_argument("invalid JSON: " + error);
      response = answer(*tokenizer, *request);
    } catch (const std::exception& error) {
      response = JsonValue(JsonValue::Object{{"error", JsonValue(std::string(error.what()))}});
    }
    // Flushing after each answer lets a caller that writes one request at a time through a pipe
    // read the reply before sending the next.
    std::cout << Foundation::writeJson(response, compact) << '\n' << std::flush;
  }
  // Status is 0 at the end of input even when some lines were answered with errors.
  return 0;
}

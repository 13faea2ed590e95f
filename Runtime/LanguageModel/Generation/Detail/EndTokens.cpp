/*
 * Collects the token ids that end generation: the tokenizer's end-of-sequence token if it has an
 * id, plus each eos_token_id in the folder's config.json and generation_config.json, given as one
 * id or an array. The set merges duplicates.
 */
#include "Runtime/LanguageModel/Generation/Detail/EndTokens.h"

#include <limits>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JsonValue.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

void addId(const JsonValue& value, std::unordered_set<TokenId>& ids) {
  // Only integers within TokenId's range are kept; a negative id, or one above its maximum, is
  // dropped instead of being wrapped by the cast.
  if (value.isInteger() && value.asInteger() >= 0 && value.asInteger() <= std::numeric_limits<TokenId>::max())
    ids.insert(static_cast<TokenId>(value.asInteger()));
}

// The model's loading has already checked these files; what is not an id here is passed over.
void addFileIds(const std::filesystem::path& file, std::unordered_set<TokenId>& ids) {
  const std::optional<std::string> text = Foundation::Files::readFile(file.string());
  // A file that cannot be read, invalid JSON or a missing key each add nothing.
  if (!text) return;
  const std::optional<JsonValue> document = JsonValue::parse(*text);
  if (!document) return;
  const JsonValue* eos = document->find("eos_token_id");
  if (!eos) return;
  if (eos->isArray())
    for (const JsonValue& id : eos->asArray()) addId(id, ids);
  else
    addId(*eos, ids);
}

}  // namespace

std::unordered_set<TokenId> endTokenIds(const std::filesystem::path& folder, const Tokenizer& tokenizer) {
  std::unordered_set<TokenId> ids;
  if (const std::optional<std::string> eos = tokenizer.eosToken())
    if (const std::optional<TokenId> id = tokenizer.tokenToId(*eos)) ids.insert(*id);
  addFileIds(folder / "config.json", ids);
  addFileIds(folder / "generation_config.json", ids);
  return ids;
}

}  // namespace LanguageModel

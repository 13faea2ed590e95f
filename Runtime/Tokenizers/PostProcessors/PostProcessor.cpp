/*
 * Builds the post-processor chain from tokenizer.json's "post_processor" object and runs it over
 * encoded ids. makePostProcessor dispatches on "type". A Sequence builds its children recursively
 * and runs them in order on one shared id vector, and ByteLevel leaves the ids as they are.
 * TemplateProcessing is turned by makeTemplate into a list of id pieces, with special-token names
 * resolved once at load time. At encode time the template rebuilds the id vector from those
 * pieces, and only when special tokens are asked for.
 */
#include "Runtime/Tokenizers/PostProcessors/PostProcessor.h"

#include "Runtime/Tokenizers/Detail/JsonFields.h"

#include <absl/container/flat_hash_map.h>

namespace Tokenizers {
namespace {

constexpr std::string_view kContext = "tokenizer.json post_processor";

class SequencePostProcessor final : public PostProcessor {
 public:
  explicit SequencePostProcessor(std::vector<std::unique_ptr<PostProcessor>> steps) : steps_(std::move(steps)) {}
  // Each step sees the ids the step before it left, so the order of "processors" matters: two
  // templates in a row would each wrap the ids.
  void process(std::vector<TokenId>& ids, bool addSpecialTokens) const override {
    for (const auto& step : steps_) step->process(ids, addSpecialTokens);
  }

 private:
  std::vector<std::unique_ptr<PostProcessor>> steps_;
};

// Byte-level post-processing only adjusts offsets, which this library does not report.
class ByteLevelPostProcessor final : public PostProcessor {
 public:
  void process(std::vector<TokenId>&, bool) const override {}
};

// The "single" template: special tokens and the sequence ("$A") in the template's order.
class TemplatePostProcessor final : public PostProcessor {
 public:
  explicit TemplatePostProcessor(std::vector<std::vector<TokenId>> pieces) : pieces_(std::move(pieces)) {}
  // The output is rebuilt piece by piece, and an empty piece copies in the whole incoming id list.
  // For example, pieces [[1], [], [2]] and ids [5, 6] give [1, 5, 6, 2]. A template with no
  // Sequence item drops the input ids, and a template with two repeats them.
  void process(std::vector<TokenId>& ids, bool addSpecialTokens) const override {
    // Without special tokens the ids pass through unchanged and the template is ignored entirely.
    if (!addSpecialTokens) return;
    std::vector<TokenId> out;
    for (const auto& piece : pieces_) {
      if (piece.empty()) out.insert(out.end(), ids.begin(), ids.end());
      else out.insert(out.end(), piece.begin(), piece.end());
    }
    ids = std::move(out);
  }

 private:
  std::vector<std::vector<TokenId>> pieces_;  // an empty piece stands for the sequence
};

// Works in two passes. The first maps each special-token name to its ids, and the second walks
// only the "single" list. A name the template uses but does not define therefore fails here, at
// load time, not at encode time.
std::unique_ptr<PostProcessor> makeTemplate(const Foundation::JsonValue& json) {
  absl::flat_hash_map<std::string, std::vector<TokenId>> specialTokens;
  const Foundation::JsonValue& specials = JsonFields::object(JsonFields::required(json, "special_tokens", kContext), kContext);
  for (const auto& [name, entry] : specials.asObject()) {
    std::vector<TokenId> ids;
    for (const auto& id : JsonFields::array(JsonFields::object(entry, kContext), "ids", kContext))
      ids.push_back(static_cast<TokenId>(JsonFields::integer(id, 0, INT32_MAX, kContext)));
    // Must be rejected because an empty piece in pieces_ is the marker for the input sequence, so
    // an empty special token would be mistaken for it.
    if (ids.empty()) JsonFields::fail(kContext, "special token \"" + name + "\" has no ids");
    specialTokens.insert_or_assign(name, std::move(ids));
  }
  std::vector<std::vector<TokenId>> pieces;
  for (const auto& item : JsonFields::array(json, "single", kContext)) {
    // Called only for its check that the item is an object; the result is discarded.
    JsonFields::object(item, kContext);
    if (const auto* special = item.find("SpecialToken")) {
      const std::string name = JsonFields::string(JsonFields::object(*special, kContext), "id", kContext);
      const auto it = specialTokens.find(name);
      if (it == specialTokens.end()) JsonFields::fail(kContext, "template names special token \"" + name + "\" that it does not define");
      pieces.push_back(it->second);
    } else if (item.find("Sequence")) {
      // The value under "Sequence" is not inspected, so every Sequence item inserts the whole
      // input.
      pieces.emplace_back();
    } else {
      JsonFields::fail(kContext, "template items are SpecialToken or Sequence");
    }
  }
  return std::make_unique<TemplatePostProcessor>(std::move(pieces));
}

}  // namespace

// Returns null for JSON null, and null children of a Sequence are skipped, so an all-null Sequence
// becomes an empty step list that changes nothing. Any other type throws
// UnsupportedTokenizerError.
std::unique_ptr<PostProcessor> makePostProcessor(const Foundation::JsonValue& json) {
  if (json.isNull()) return nullptr;
  JsonFields::object(json, kContext);
  const std::string type = JsonFields::string(json, "type", kContext);
  if (type == "Sequence") {
    std::vector<std::unique_ptr<PostProcessor>> steps;
    for (const auto& step : JsonFields::array(json, "processors", kContext))
      if (auto processor = makePostProcessor(step)) steps.push_back(std::move(processor));
    return std::make_unique<SequencePostProcessor>(std::move(steps));
  }
  if (type == "ByteLevel") return std::make_unique<ByteLevelPostProcessor>();
  if (type == "TemplateProcessing") return makeTemplate(json);
  throw UnsupportedTokenizerError("unsupported post-processor \"" + type + "\"");
}

}  // namespace Tokenizers

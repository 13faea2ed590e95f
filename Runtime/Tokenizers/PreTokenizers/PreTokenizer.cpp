/*
 * Builds pre-tokenizers from tokenizer.json's "pre_tokenizer" and provides
 * PreTokenizedText::reset, which seeds the pipeline with one piece. makePreTokenizer maps each
 * type to a concrete class. Split, Digits, WhitespaceSplit and Whitespace are all
 * SplitPreTokenizer, differing only in pattern, behaviour and invert. A Sequence builds its
 * children recursively and applies them in order to the same text, each step working on the pieces
 * the previous one left. Absent optional booleans take the defaults written at each call.
 */
#include "Runtime/Tokenizers/PreTokenizers/PreTokenizer.h"

#include "Runtime/Tokenizers/Detail/JsonFields.h"
#include "Runtime/Tokenizers/Patterns/CharacterPattern.h"
#include "Runtime/Tokenizers/PreTokenizers/ByteLevelPreTokenizer.h"
#include "Runtime/Tokenizers/PreTokenizers/MetaspacePreTokenizer.h"
#include "Runtime/Tokenizers/PreTokenizers/SplitPreTokenizer.h"

namespace Tokenizers {
namespace {

constexpr std::string_view kContext = "tokenizer.json pre_tokenizer";

class SequencePreTokenizer final : public PreTokenizer {
 public:
  explicit SequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> steps) : steps_(std::move(steps)) {}
  void preTokenize(PreTokenizedText& text) const override {
    for (const auto& step : steps_) step->preTokenize(text);
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

// A prepend_scheme field wins over add_prefix_space when both are present. With neither field, the
// default of true gives Always.
PrependScheme prependSchemeOf(const Foundation::JsonValue& json) {
  if (const auto scheme = JsonFields::optionalString(json, "prepend_scheme", kContext)) {
    if (*scheme == "always") return PrependScheme::Always;
    if (*scheme == "first") return PrependScheme::First;
    if (*scheme == "never") return PrependScheme::Never;
    JsonFields::fail(kContext, "unknown prepend_scheme \"" + *scheme + "\"");
  }
  // Older files say add_prefix_space instead.
  return JsonFields::boolean(json, "add_prefix_space", true, kContext) ? PrependScheme::Always : PrependScheme::Never;
}

}  // namespace

// An empty source yields no pieces at all, so later steps never see, or index into, an empty
// piece.
void PreTokenizedText::reset(std::string_view source, bool startsInput) {
  text.assign(source);
  pieces.clear();
  if (!text.empty()) pieces.push_back({0, text.size(), startsInput});
}

std::unique_ptr<PreTokenizer> makePreTokenizer(const Foundation::JsonValue& json) {
  if (json.isNull()) return nullptr;
  JsonFields::object(json, kContext);
  const std::string type = JsonFields::string(json, "type", kContext);
  if (type == "Sequence") {
    std::vector<std::unique_ptr<PreTokenizer>> steps;
    // Null children are skipped rather than stored.
    for (const auto& step : JsonFields::array(json, "pretokenizers", kContext))
      if (auto preTokenizer = makePreTokenizer(step)) steps.push_back(std::move(preTokenizer));
    return std::make_unique<SequencePreTokenizer>(std::move(steps));
  }
  if (type == "Split")
    return std::make_unique<SplitPreTokenizer>(makePattern(JsonFields::required(json, "pattern", kContext), kContext),
                                               splitBehaviorNamed(JsonFields::string(json, "behavior", kContext)),
                                               JsonFields::boolean(json, "invert", false, kContext));
  if (type == "ByteLevel")
    return std::make_unique<ByteLevelPreTokenizer>(JsonFields::boolean(json, "add_prefix_space", true, kContext),
                                                   JsonFields::boolean(json, "use_regex", true, kContext));
  if (type == "Metaspace") {
    const std::string replacement = JsonFields::string(json, "replacement", kContext);
    return std::make_unique<MetaspacePreTokenizer>(replacement, prependSchemeOf(json),
                                                   JsonFields::boolean(json, "split", true, kContext));
  }
  // Contiguous joins adjacent digit matches into one piece. Isolated keeps each match as its own
  // piece.
  if (type == "Digits")
    return std::make_unique<SplitPreTokenizer>(
        std::make_unique<CharacterPattern>(CharacterPattern::Class::Numeric),
        JsonFields::boolean(json, "individual_digits", false, kContext) ? SplitBehavior::Isolated : SplitBehavior::Contiguous,
        false);
  // Removed drops the white-space matches and keeps the text between them as pieces.
  if (type == "WhitespaceSplit")
    return std::make_unique<SplitPreTokenizer>(std::make_unique<CharacterPattern>(CharacterPattern::Class::WhiteSpace),
                                               SplitBehavior::Removed, false);
  // With invert on, the word and punctuation matches are flagged as non-matches, so Removed drops
  // the gaps (the white space) and keeps them. For example, "hi, there" gives "hi", "," and
  // "there".
  if (type == "Whitespace")
    return std::make_unique<SplitPreTokenizer>(makeRegexPattern(R"(\w+|[^\w\s]+)", kContext), SplitBehavior::Removed, true);
  throw UnsupportedTokenizerError("unsupported pre-tokenizer \"" + type + "\"");
}

}  // namespace Tokenizers

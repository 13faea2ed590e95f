/*
 * Runs the tokenizer pipeline in both directions. encode first repairs invalid UTF-8, then splits
 * out added tokens that match the raw text. It normalizes each stretch between them and splits
 * again for added tokens that match normalized text. Each remaining piece is pre-tokenized and
 * tokenized by the model, and the post-processor runs last. decode maps ids to token strings,
 * drops unknown or skipped special tokens, and then runs the decoder chain. The lookups check the
 * added vocabulary before the model.
 */
#include "Runtime/Tokenizers/Tokenizer.h"

#include "Runtime/Tokenizers/Text/Utf8.h"

namespace Tokenizers {

std::vector<TokenId> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  std::string repaired;
  if (!Utf8::isValid(text)) {
    repaired = Utf8::toValidLossy(text);
    // text now views repaired, which lives until encode returns.
    text = repaired;
  }
  std::vector<TokenId> ids;
  // This is only a guess, one id per three bytes plus four, to cut down on regrowth.
  ids.reserve(text.size() / 3 + 4);
  std::vector<AddedVocabulary::Segment> segments, normalizedSegments;
  pipeline_.addedVocabulary.split(text, AddedVocabulary::Stage::Raw, segments);
  std::string normalized;
  for (const auto& segment : segments) {
    if (segment.id) {
      ids.push_back(*segment.id);
      continue;
    }
    // One buffer is reused for every segment, and the pieces below view into it.
    normalized.assign(text.substr(segment.begin, segment.end - segment.begin));
    if (pipeline_.normalizer) pipeline_.normalizer->normalize(normalized);
    normalizedSegments.clear();
    pipeline_.addedVocabulary.split(normalized, AddedVocabulary::Stage::Normalized, normalizedSegments);
    for (const auto& piece : normalizedSegments) {
      if (piece.id) ids.push_back(*piece.id);
      else
        encodeStretch(std::string_view(normalized).substr(piece.begin, piece.end - piece.begin),
                      segment.begin == 0 && piece.begin == 0, ids);
    }
  }
  if (pipeline_.postProcessor) pipeline_.postProcessor->process(ids, addSpecialTokens);
  return ids;
}

void Tokenizer::encodeStretch(std::string_view text, bool startsInput, std::vector<TokenId>& ids) const {
  PreTokenizedText pieces;
  pieces.reset(text, startsInput);
  if (pipeline_.preTokenizer) pipeline_.preTokenizer->preTokenize(pieces);
  // The model appends the ids of each piece in pre-tokenizer order.
  for (const auto& piece : pieces.pieces) pipeline_.model->tokenize(pieces.view(piece), ids);
}

std::string Tokenizer::decode(std::span<const TokenId> ids, bool skipSpecialTokens) const {
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  for (const TokenId id : ids) {
    auto token = idToToken(id);
    if (!token) continue;
    if (skipSpecialTokens && pipeline_.addedVocabulary.isSpecial(*token)) continue;
    tokens.push_back(std::move(*token));
  }
  if (!pipeline_.decoder) {
    std::string joined;
    // Without a decoder, tokens are joined with single spaces; for example, "a" and "b" give "a
    // b".
    for (std::size_t i = 0; i < tokens.size(); ++i) joined += (i ? " " : "") + tokens[i];
    return joined;
  }
  pipeline_.decoder->decodeChain(tokens);
  std::string text;
  for (const auto& token : tokens) text += token;
  return text;
}

std::optional<TokenId> Tokenizer::tokenToId(std::string_view token) const {
  // An added token wins over a model token that has the same text.
  if (const auto id = pipeline_.addedVocabulary.tokenToId(token)) return id;
  return pipeline_.model->tokenToId(token);
}

std::optional<std::string> Tokenizer::idToToken(TokenId id) const {
  if (const AddedToken* added = pipeline_.addedVocabulary.tokenWithId(id)) return added->content;
  if (const auto token = pipeline_.model->idToToken(id)) return std::string(*token);
  return std::nullopt;
}

bool Tokenizer::isSpecialToken(TokenId id) const {
  const auto token = idToToken(id);
  return token && pipeline_.addedVocabulary.isSpecial(*token);
}

std::size_t Tokenizer::vocabularySize(bool withAddedTokens) const {
  std::size_t size = pipeline_.model->vocabularySize();
  if (withAddedTokens)
    for (const AddedToken& token : pipeline_.addedVocabulary.tokens())
      if (!pipeline_.model->idToToken(token.id) && pipeline_.addedVocabulary.tokenWithId(token.id) == &token) ++size;
  return size;
}

}  // namespace Tokenizers

/*
 * Turns an answer's tokens into events as they arrive. append() records each token, lets the
 * streaming detokenizer release whatever text it can, remembers that text and feeds it to the
 * output parser. finish() compares a full decoding with the released text, feeds only the missing
 * tail, then flushes the parser.
 */
#include "Runtime/LanguageModel/Generation/Detail/AnswerAssembler.h"

namespace LanguageModel {

AnswerAssembler::AnswerAssembler(std::shared_ptr<const Tokenizer> tokenizer, OutputParser parser)
    : tokenizer_(std::move(tokenizer)), detokenizer_(tokenizer_->makeStreamingDetokenizer()), parser_(std::move(parser)) {}

std::vector<Generation> AnswerAssembler::append(TokenId tokenId) {
  tokens_.push_back(tokenId);
  detokenizer_->append(tokenId);
  std::optional<std::string> piece = detokenizer_->next();
  // Nothing is released while the detokenizer holds back an incomplete character.
  if (!piece) return {};
  handedOut_ += *piece;
  return parser_.feed(*piece);
}

std::vector<Generation> AnswerAssembler::finish() {
  // The detokenizer holds back a last incomplete character (decoded as U+FFFD); the whole
  // decoding says what it became.
  const std::string whole = text();
  std::vector<Generation> events;
  // The tail is fed only when the full decoding extends the released text; if they differ earlier,
  // nothing more is fed.
  if (whole.size() > handedOut_.size() && whole.starts_with(handedOut_)) {
    events = parser_.feed(std::string_view(whole).substr(handedOut_.size()));
    handedOut_ = whole;
  }
  std::vector<Generation> rest = parser_.finish();
  events.insert(events.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return events;
}

std::string AnswerAssembler::text() const { return tokenizer_->decode(tokens_, false); }

}  // namespace LanguageModel

// Internal to Runtime/LanguageModel/Generation: AnswerAssembler turns the generated tokens of one
// answer into its events. The tokenizer's streaming detokenizer gives the text that each token adds
// (never part of a UTF-8 character); the output parser sorts it into answer text, reasoning and
// tool calls. finish() hands out what is still held back, so that the events' texts add up to the
// decoding of all appended tokens (special tokens kept). One assembler per answer; one thread at a
// time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Runtime/LanguageModel/Generation/Detail/OutputParser.h"
#include "Runtime/LanguageModel/Generation/Generation.h"
#include "Runtime/LanguageModel/Generation/Tokenizer.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

class AnswerAssembler {
 public:
  AnswerAssembler(std::shared_ptr<const Tokenizer> tokenizer, OutputParser parser);

  std::vector<Generation> append(TokenId tokenId);
  std::vector<Generation> finish();

  const std::vector<TokenId>& tokens() const { return tokens_; }
  // The decoding of every appended token: the answer as it goes into the conversation.
  std::string text() const;

 private:
  std::shared_ptr<const Tokenizer> tokenizer_;
  std::unique_ptr<StreamingDetokenizer> detokenizer_;
  OutputParser parser_;
  std::vector<TokenId> tokens_;
  std::string handedOut_;  // the detokenizer's text so far
};

}  // namespace LanguageModel

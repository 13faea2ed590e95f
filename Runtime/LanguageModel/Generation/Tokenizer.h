// The language-model runtime's tokenizer interface and tokenizer-loader interface. The runtime
// does not build tokenizers itself: the caller of a model load hands in a TokenizerLoader, and
// the runtime then speaks to the tokenizer only through Tokenizer. Also the runtime's standard
// streaming detokenizer and its own missing-chat-template error.
//
// Threads: a Tokenizer is immutable and may be called from any thread or task at once; a
// StreamingDetokenizer belongs to one task at a time. Header only.
#pragma once

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Tokens/TokenId.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace LanguageModel {

using Tokens::TokenId;

// A chat message, or a tool description: text keys to values of any kind.
using ChatMessage = Foundation::JsonValue::Object;

// The runtime's sign that a model has no chat template: on it the runtime builds the prompt
// without one. Every other failure of applyChatTemplate fails the request.
class MissingChatTemplateError : public std::runtime_error {
 public:
  MissingChatTemplateError() : std::runtime_error("This tokenizer does not have a chat template.") {}
};

// Turns generated token ids into text piece by piece, holding back incomplete characters.
class StreamingDetokenizer {
 public:
  virtual ~StreamingDetokenizer() = default;
  virtual void append(TokenId tokenId) = 0;
  // The text that the tokens appended since the last answer add, or nothing while there is none
  // or it ends in an incomplete character.
  virtual std::optional<std::string> next() = 0;
};

// Tokenizers are owned by std::shared_ptr (TokenizerLoader hands them out so), which lets the
// standard streaming detokenizer keep the tokenizer it decodes with.
class Tokenizer : public std::enable_shared_from_this<Tokenizer> {
 public:
  virtual ~Tokenizer() = default;

  // Operations 1 to 8 never fail.
  virtual std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const = 0;
  virtual std::string decode(std::span<const TokenId> tokenIds, bool skipSpecialTokens) const = 0;
  virtual std::optional<TokenId> tokenToId(std::string_view token) const = 0;
  virtual std::optional<std::string> idToToken(TokenId tokenId) const = 0;
  // The runtime's standard streaming detokenizer over this tokenizer, unless a tokenizer has its own.
  virtual std::unique_ptr<StreamingDetokenizer> makeStreamingDetokenizer() const;
  virtual std::optional<std::string> bosToken() const = 0;
  virtual std::optional<std::string> eosToken() const = 0;
  virtual std::optional<std::string> unknownToken() const = 0;

  // The prompt's token ids from the chat template. Throws MissingChatTemplateError when the model
  // has no template, or the failure of a template that cannot be parsed or rendered.
  virtual std::vector<TokenId> applyChatTemplate(std::span<const ChatMessage> messages,
                                             const std::optional<std::vector<ChatMessage>>& tools,
                                             const std::optional<ChatMessage>& additionalContext) const = 0;
};

// Builds the tokenizer of a model folder. Called by the runtime while it loads a model; throws
// the failure of the tokenizer's loading unchanged.
class TokenizerLoader {
 public:
  virtual ~TokenizerLoader() = default;
  virtual std::shared_ptr<const Tokenizer> load(const std::filesystem::path& modelDirectory) const = 0;
};

// The standard streaming detokenizer: it decodes the current segment of tokens whole (special
// tokens kept) and hands out what the last token added; a segment ends after a newline, and the
// next one starts from the newline's token.
class NaiveStreamingDetokenizer final : public StreamingDetokenizer {
 public:
  explicit NaiveStreamingDetokenizer(std::shared_ptr<const Tokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}

  void append(TokenId tokenId) override { segment_.push_back(tokenId); }

  std::optional<std::string> next() override {
    std::string text = tokenizer_->decode(segment_, false);
    std::size_t common = 0;
    while (common < text.size() && common < emitted_.size() && text[common] == emitted_[common]) ++common;
    while (common > 0 && common < text.size() && (static_cast<unsigned char>(text[common]) & 0xC0) == 0x80) --common;
    std::string tail = text.substr(common);
    if (tail.empty() || tail.ends_with("\xEF\xBF\xBD")) return std::nullopt;  // nothing new, or an incomplete character
    emitted_ = std::move(text);
    if (tail.back() == '\n') {
      segment_.erase(segment_.begin(), segment_.end() - 1);
      emitted_ = tokenizer_->decode(segment_, false);
    }
    return tail;
  }

 private:
  std::shared_ptr<const Tokenizer> tokenizer_;
  std::vector<TokenId> segment_;
  std::string emitted_;  // the segment's text handed out so far
};

inline std::unique_ptr<StreamingDetokenizer> Tokenizer::makeStreamingDetokenizer() const {
  return std::make_unique<NaiveStreamingDetokenizer>(shared_from_this());
}

}  // namespace LanguageModel

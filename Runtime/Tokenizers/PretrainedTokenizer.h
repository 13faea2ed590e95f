// A model folder's tokenizer: the pipeline of tokenizer.json with what tokenizer_config.json adds
// (the beginning, end and unknown tokens, the tokenizer class, the chat template, which may also
// come from chat_template.jinja or chat_template.json). Loading reads local files only.
// Immutable after loading; any thread may use a shared instance.
#pragma once

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Tokenizers/LoadSettings.h"
#include "Runtime/Tokenizers/Tokenizer.h"
#include "Runtime/Tokenizers/TokenizerError.h"
#include "Runtime/Tokens/TokenId.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tokenizers {

using Tokens::TokenId;

// One chat message or tool description: text keys to values of any kind, in order.
using ChatObject = Foundation::JsonValue::Object;

class PretrainedTokenizer {
 public:
  // Builds the tokenizer of `folder`. With `strict`, a tokenizer_class that this library does not
  // know fails with UnsupportedTokenizerError instead of being read as a generic tokenizer.
  // Throws TokenizerError subclasses.
  static std::shared_ptr<PretrainedTokenizer> fromFolder(const std::filesystem::path& folder,
                                                         const LoadSettings& settings, bool strict);

  std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const {
    return tokenizer_->encode(text, addSpecialTokens);
  }
  std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const {
    return tokenizer_->decode(ids, skipSpecialTokens);
  }
  std::optional<TokenId> tokenToId(std::string_view token) const { return tokenizer_->tokenToId(token); }
  std::optional<std::string> idToToken(TokenId id) const { return tokenizer_->idToToken(id); }

  const std::optional<std::string>& bosToken() const { return bosToken_; }
  const std::optional<std::string>& eosToken() const { return eosToken_; }
  const std::optional<std::string>& unknownToken() const { return unknownToken_; }

  // Renders the chat template (with add_generation_prompt true, the special tokens, the tools
  // when given, and the additional context on top) and encodes the result without adding special
  // tokens. Throws MissingChatTemplateError when the folder has no template, and
  // Templates::TemplateError when the template does not compile or render.
  std::vector<TokenId> applyChatTemplate(std::span<const ChatObject> messages,
                                              const std::optional<std::vector<ChatObject>>& tools,
                                              const std::optional<ChatObject>& additionalContext) const;

  const Tokenizer& tokenizer() const { return *tokenizer_; }

 private:
  struct NamedTemplate {
    std::string name;
    std::string source;
  };
  PretrainedTokenizer() = default;
  const std::string* chatTemplateFor(bool withTools) const;

  std::unique_ptr<Tokenizer> tokenizer_;
  Foundation::JsonValue config_;  // tokenizer_config.json (an empty object when the folder has none)
  std::optional<std::string> bosToken_, eosToken_, unknownToken_;
  std::vector<NamedTemplate> chatTemplates_;  // a lone template is named "default"
};

}  // namespace Tokenizers

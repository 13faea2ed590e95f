// Internal to Runtime/LanguageModel/Generation: CpuLoadedModel, the loaded-model handle of the CPU
// runtime: the model (run on the compute layer's default stream, which serialises all work on it),
// its tokenizer, its end tokens and the output markup the tokenizer knows. Immutable; any thread.
// Made by ModelFactory.
#pragma once

#include <memory>
#include <unordered_set>

#include "Runtime/LanguageModel/Generation/ChatSession.h"
#include "Runtime/LanguageModel/Generation/Detail/OutputMarkup.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

class CpuLoadedModel final : public LoadedModel, public std::enable_shared_from_this<CpuLoadedModel> {
 public:
  CpuLoadedModel(std::shared_ptr<const Model> model, std::shared_ptr<const Tokenizer> tokenizer,
                 std::unordered_set<TokenId> endTokenIds);

  std::vector<TokenId> encode(std::string_view text) const override;
  std::unique_ptr<ChatSession> makeChatSession(ChatSessionSettings settings) override;

  const Model& model() const { return *model_; }
  const std::shared_ptr<const Tokenizer>& tokenizer() const { return tokenizer_; }
  const std::unordered_set<TokenId>& endTokenIds() const { return endTokenIds_; }
  const OutputMarkup& markup() const { return markup_; }

 private:
  std::shared_ptr<const Model> model_;
  std::shared_ptr<const Tokenizer> tokenizer_;
  std::unordered_set<TokenId> endTokenIds_;
  OutputMarkup markup_;
};

}  // namespace LanguageModel

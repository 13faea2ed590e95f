// Helpers of the generation tests: the fixture model folders, loading them through the tokenizer
// library, running a task to its end from the test's thread, collecting a stream's events, and a
// tokenizer that forwards to another one so that a test can change one of its answers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Concurrency/TaskHandle.h"
#include "Runtime/LanguageModel/Generation/Detail/CpuLoadedModel.h"
#include "Runtime/LanguageModel/Generation/ModelFactory.h"
#include "TessivoRefineXPC/TokenizerBridge/TransformersLoader.h"
#include "tests/Support/SharedFixtures.h"

namespace LanguageModel::Testing {

// The shared fixture model folder `name`; throws TestSupport::MissingFixture when it is not there.
inline std::filesystem::path fixtureFolder(const std::string& name) {
  return TestSupport::sharedFixture(std::filesystem::path("models") / name);
}

template <class T>
T run(Concurrency::Task<T> task) {
  return Concurrency::blockingWait(Concurrency::startTask(Concurrency::TaskPriority::userInitiated, std::move(task)));
}

// The message of the `Error` that `task` fails with, or none when it succeeds or fails otherwise.
// The error is caught inside the task: an exception object handed to another thread is released
// through reference counts that ThreadSanitizer cannot see, which it would report as a race.
template <class Error, class T>
std::optional<std::string> failureOf(Concurrency::Task<T> task) {
  auto caught = [](Concurrency::Task<T> inner) -> Concurrency::Task<std::optional<std::string>> {
    try {
      co_await std::move(inner);
    } catch (const Error& error) {
      co_return std::string(error.what());
    } catch (...) {
    }
    co_return std::nullopt;
  };
  return run(caught(std::move(task)));
}

inline std::shared_ptr<CpuLoadedModel> loadFixture(const std::string& name,
                                                   std::shared_ptr<const TokenizerLoader> loader = nullptr) {
  if (!loader) loader = std::make_shared<TessivoRefine::TransformersLoader>();
  ModelFactory factory;
  return std::dynamic_pointer_cast<CpuLoadedModel>(run(factory.load(fixtureFolder(name), loader)));
}

inline Concurrency::Task<std::vector<Generation>> collect(Concurrency::AsyncStream<Generation> stream) {
  std::vector<Generation> events;
  while (std::optional<Generation> event = co_await stream.next()) events.push_back(std::move(*event));
  co_return events;
}

inline std::vector<Generation> answer(ChatSession& session, const std::string& message) {
  return run(collect(session.streamResponse(message)));
}

// The texts of all events but the statistics, in order.
inline std::string allText(const std::vector<Generation>& events) {
  std::string text;
  for (const Generation& event : events) {
    if (const auto* chunk = std::get_if<TextChunk>(&event)) text += chunk->text;
    if (const auto* reasoning = std::get_if<ReasoningText>(&event)) text += reasoning->text;
    if (const auto* call = std::get_if<ToolCall>(&event)) text += call->text;
    if (const auto* rejected = std::get_if<RejectedToolCall>(&event)) text += rejected->text;
  }
  return text;
}

// True when `text` is UTF-8 that starts and ends on character boundaries (checked structurally:
// lead bytes and their continuation bytes).
inline bool isWholeUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

class ForwardingTokenizer : public Tokenizer {
 public:
  explicit ForwardingTokenizer(std::shared_ptr<const Tokenizer> inner) : inner_(std::move(inner)) {}
  std::vector<int> encode(std::string_view text, bool addSpecialTokens) const override {
    return inner_->encode(text, addSpecialTokens);
  }
  std::string decode(std::span<const int> ids, bool skipSpecialTokens) const override {
    return inner_->decode(ids, skipSpecialTokens);
  }
  std::optional<int> tokenToId(std::string_view token) const override { return inner_->tokenToId(token); }
  std::optional<std::string> idToToken(int id) const override { return inner_->idToToken(id); }
  std::optional<std::string> bosToken() const override { return inner_->bosToken(); }
  std::optional<std::string> eosToken() const override { return inner_->eosToken(); }
  std::optional<std::string> unknownToken() const override { return inner_->unknownToken(); }
  std::vector<int> applyChatTemplate(std::span<const ChatMessage> messages,
                                     const std::optional<std::vector<ChatMessage>>& tools,
                                     const std::optional<ChatMessage>& context) const override {
    return inner_->applyChatTemplate(messages, tools, context);
  }

 protected:
  std::shared_ptr<const Tokenizer> inner_;
};

// Loads the folder's tokenizer through the tokenizer library and wraps it in `Wrapper`.
template <class Wrapper>
class WrappingLoader : public TokenizerLoader {
 public:
  std::shared_ptr<const Tokenizer> load(const std::filesystem::path& folder) const override {
    return std::make_shared<Wrapper>(TessivoRefine::TransformersLoader().load(folder));
  }
};

}  // namespace LanguageModel::Testing

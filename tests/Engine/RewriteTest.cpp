// The transcript rewrite: the blank test, the budget, which events count, the clear on every
// path that made a session, and the failures.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Concurrency/Cancellation.h"
#include "Shared/TessivoRefineInferenceError.h"
#include "tests/Engine/EngineFixture.h"

using Concurrency::blockingWait;
using LanguageModel::GenerationInfo;
using LanguageModel::ReasoningText;
using LanguageModel::RejectedToolCall;
using LanguageModel::TextChunk;
using LanguageModel::ToolCall;

namespace {

// The folder is never read: the fake loader accepts any path.
const std::string folderF = "/models/F";

// Compares the whole error value, not only its case; any other exception type escapes and fails
// the test.
void expectEngineError(const Concurrency::TaskHandle<std::string>& call, TessivoRefineInferenceError expected) {
  try {
    blockingWait(call);
    ADD_FAILURE() << "the rewrite succeeded";
  } catch (const TessivoRefineInferenceError& error) {
    EXPECT_EQ(error, expected);
  }
}

// The log of one rewrite after preparation: the session's token budget, the transcript sent to the
// stream, and the session's clear.
std::vector<std::string> rewrite(const std::string& transcript, int budget) {
  return {"session budget " + std::to_string(budget), "stream " + transcript, "session cleared"};
}

TEST(EngineRewrite, BlankTranscriptComesBackUnchangedWithoutTouchingTheModel) {
  // ASCII and Unicode whitespace alike. The folder does not exist and the log stays empty, so a
  // blank transcript never reaches loading.
  for (const std::string transcript : {"", "   ", "\t\n\v\f\r", "\u0085\u00a0\u2028\u2029\u3000 \n"}) {
    EngineFixture fixture;
    EXPECT_EQ(blockingWait(startEnhance(fixture.engine, transcript, "/no/such/folder")), transcript);
    EXPECT_TRUE(fixture.events().empty());
  }
}

TEST(EngineRewrite, AnswerTextIsCollectedAsProducedAndTheRestIgnored) {
  FakeRuntime::Script script;
  script.answer = {ReasoningText{"Let me think."}, TextChunk{"\n\nThe meeting"}, ToolCall{"lookup", {}, "<tool_call/>"},
                   TextChunk{" is at noon."}, RejectedToolCall{"<tool_call>?"}, TextChunk{"\n"}, GenerationInfo{}};
  EngineFixture fixture(script);
  const std::string transcript = "  the meeting is at noon \n";
  // Only TextChunk text is kept, concatenated in order and not trimmed. Reasoning, tool calls,
  // rejected tool calls and generation info are dropped.
  EXPECT_EQ(blockingWait(startEnhance(fixture.engine, transcript, folderF)), "\n\nThe meeting is at noon.\n");
  // Sent and counted untrimmed: 26 bytes give 26 fake tokens, so a budget of 256.
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), rewrite(transcript, 256)}));
}

TEST(EngineRewrite, BudgetIsTwiceTheTokenCountBetween256And8192) {
  // The budget is twice the token count, clamped to [256, 8192]: 128 gives 256, 129 gives 258,
  // 4096 gives 8192, and 4097 would give 8194, so it is capped at 8192.
  const std::pair<std::size_t, int> table[] = {{0, 256},     {1, 256},     {128, 256},   {129, 258},  {1000, 2000},
                                               {4095, 8190}, {4096, 8192}, {4097, 8192}, {100000, 8192}};
  for (const auto& [tokenCount, budget] : table) {
    SCOPED_TRACE(tokenCount);
    FakeRuntime::Script script;
    script.tokenCount = tokenCount;
    script.answer = {TextChunk{"Done."}};
    EngineFixture fixture(script);
    blockingWait(startEnhance(fixture.engine, "Some words.", folderF));
    const auto sessions = fixture.runtime->sessions();
    ASSERT_EQ(sessions.size(), 2u);  // the warm-up's and the rewrite's
    EXPECT_EQ(sessions[1].parameters.maxTokens, budget);
  }
}

// None of these answers has text other than whitespace, so each ends in emptyOutput. The log still
// shows the session cleared after the stream.
TEST(EngineRewrite, BlankOrNonTextAnswerIsEmptyOutputAfterTheClear) {
  const std::vector<LanguageModel::Generation> answers[] = {
      {},
      {GenerationInfo{}},
      {ReasoningText{"Only thoughts."}, GenerationInfo{}},
      {ToolCall{"lookup", {}, "<tool_call/>"}},
      {TextChunk{" \n"}, TextChunk{"\t\u2029"}},
  };
  for (const auto& answer : answers) {
    FakeRuntime::Script script;
    script.answer = answer;
    EngineFixture fixture(script);
    expectEngineError(startEnhance(fixture.engine, "Hello.", folderF),
                      TessivoRefineInferenceError(TessivoRefineInferenceError::emptyOutput));
    EXPECT_EQ(fixture.events(), joined({prepared(folderF), rewrite("Hello.", 256)}));
  }
}

TEST(EngineRewrite, StreamFailureAfterSomeTextFailsTheWholeRewrite) {
  FakeRuntime::Script script;
  script.answer = {TextChunk{"Partial"}};
  script.answerFailure = std::make_exception_ptr(std::runtime_error("generation failed"));
  EngineFixture fixture(script);
  const auto call = startEnhance(fixture.engine, "Hello.", folderF);
  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the type. The
  // "Partial" text is not returned.
  EXPECT_THROW(
      try { blockingWait(call); } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "generation failed");
        throw;
      },
      std::runtime_error);
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), rewrite("Hello.", 256)}));
}

TEST(EngineRewrite, EventArrivingAfterCancellationFailsWithTheCancellationError) {
  // The rewrite's task cancels itself while it counts the transcript, so the answer's first
  // event is already waiting when the check before it runs.
  struct RequestSlot {
    std::mutex mutex;
    std::optional<Concurrency::TaskHandle<std::string>> task;
  };
  // Shared, because onEncode runs on a pool thread and the task handle is stored only after
  // startEnhance returns. Holding the load keeps encode from running before the slot is filled.
  auto slot = std::make_shared<RequestSlot>();
  FakeRuntime::Script script;
  script.holdLoads = true;
  script.answer = {TextChunk{"Hello."}};
  script.onEncode = [slot] {
    std::lock_guard lock(slot->mutex);
    slot->task->cancel();
  };
  EngineFixture fixture(script);
  const auto call = startEnhance(fixture.engine, "Hello.", folderF);
  {
    std::lock_guard lock(slot->mutex);
    slot->task = call;
  }
  // Letting the load through allows preparation to finish and the rewrite to reach encode, where
  // it cancels itself.
  fixture.runtime->nextLoad()->succeed();
  EXPECT_THROW(blockingWait(call), Concurrency::CancellationError);
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), rewrite("Hello.", 256)}));
}

TEST(EngineRewrite, PreparationFailurePassesUnchangedWithoutASession) {
  FakeRuntime::Script script;
  script.holdLoads = true;
  EngineFixture fixture(script);
  const auto call = startEnhance(fixture.engine, "Hello.", folderF);
  fixture.runtime->nextLoad()->fail(std::make_exception_ptr(std::runtime_error("unsupported tokenizer")));
  // The loader's own runtime_error surfaces instead of an engine error, and the log has no session
  // events.
  EXPECT_THROW(blockingWait(call), std::runtime_error);
  EXPECT_EQ(fixture.events(), (std::vector<std::string>{preparedCacheLimit, "load " + folderF, noCacheLimit}));
}

TEST(EngineRewrite, EachRewriteHasItsOwnSessionUnderItsOwnPrompt) {
  FakeRuntime::Script script;
  script.answer = {TextChunk{"Fine."}};
  EngineFixture fixture(script);
  EXPECT_EQ(blockingWait(startEnhance(fixture.engine, "One.", folderF, "Warm-up prompt.")), "Fine.");
  EXPECT_EQ(blockingWait(startEnhance(fixture.engine, "Two.", folderF, "Second prompt.")), "Fine.");
  // The second rewrite reuses the prepared folder: no second preparation appears, even though its
  // prompt differs.
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), rewrite("One.", 256), rewrite("Two.", 256)}));
  const auto sessions = fixture.runtime->sessions();
  ASSERT_EQ(sessions.size(), 3u);
  // The warm-up session takes the first call's prompt; each rewrite's session then takes its own
  // call's prompt.
  EXPECT_EQ(sessions[0].instructions, "Warm-up prompt.");
  EXPECT_EQ(sessions[1].instructions, "Warm-up prompt.");
  EXPECT_EQ(sessions[2].instructions, "Second prompt.");
}

}  // namespace

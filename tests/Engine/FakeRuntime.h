// A scripted fake of the language-model runtime (model loader, loaded models, chat sessions) and
// a recording fake of the compute layer, for the engine's tests. Everything they see goes into
// one EventLog, so a test can check the order of loads, warm-ups, clears, model releases and
// compute calls. Loads, warm-up replies and streamed answers either complete at once as the
// Script says or wait for the test (nextLoad, nextWarmUp, nextAnswer).
// Set the Script before the engine runs; the rest may be used from any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/TaskPriority.h"
#include "Runtime/LanguageModel/Generation/ChatSession.h"
#include "TessivoRefineXPC/Engine/TessivoRefineComputeFacilities.h"
#include "tests/Engine/Gate.h"
#include "tests/Engine/Mailbox.h"
#include "tests/Support/EventLog.h"

class FakeRuntime;

// One call of the model loader, waiting for the test to settle it.
class LoadCall {
 public:
  std::filesystem::path folder;
  bool givenTransformersLoader = false;
  std::optional<Concurrency::TaskPriority> priority;  // of the task that called the loader

  void succeed() const { outcome.open(nullptr); }
  void fail(std::exception_ptr failure) const { outcome.open(std::move(failure)); }

  Gate<std::exception_ptr> outcome;  // what the waiting load is given: no failure, or one
};

// One warm-up reply, waiting for the test.
class WarmUpCall {
 public:
  void reply() const { outcome.open(nullptr); }
  void fail(std::exception_ptr failure) const { outcome.open(std::move(failure)); }

  Gate<std::exception_ptr> outcome;
};

using AnswerStream = Concurrency::AsyncStream<LanguageModel::Generation>;

struct FakeRuntimeScript {
  bool holdLoads = false;    // loads wait for nextLoad()->succeed() or fail()
  bool holdWarmUps = false;  // warm-up replies wait for nextWarmUp()
  std::exception_ptr warmUpFailure;
  bool holdAnswers = false;  // streamed answers are fed through nextAnswer()
  std::vector<LanguageModel::Generation> answer;
  std::exception_ptr answerFailure;  // ends the answer after its events
  std::optional<std::size_t> tokenCount;  // what encode counts; else one token per byte
  std::function<void()> onEncode;         // runs inside encode
  std::function<void()> onSessionCleared;  // runs inside a session's clear, on the caller's executor
};

class FakeRuntime : public std::enable_shared_from_this<FakeRuntime> {
 public:
  using Script = FakeRuntimeScript;

  static std::shared_ptr<FakeRuntime> make(Script script = {});

  std::shared_ptr<LanguageModel::ModelLoader> loader();
  std::shared_ptr<TessivoRefineComputeFacilities> compute();

  std::shared_ptr<const LoadCall> nextLoad() { return loads_.take(); }
  std::shared_ptr<const WarmUpCall> nextWarmUp() { return warmUps_.take(); }
  AnswerStream::Continuation nextAnswer() { return answers_.take(); }

  // The settings of every session made, in order.
  std::vector<LanguageModel::ChatSessionSettings> sessions() const;

  TestSupport::EventLog log;

 private:
  friend class FakeModelLoader;
  friend class FakeLoadedModel;
  friend class FakeChatSession;

  explicit FakeRuntime(Script script) : script_(std::move(script)) {}

  const Script script_;
  Mailbox<std::shared_ptr<const LoadCall>> loads_;
  Mailbox<std::shared_ptr<const WarmUpCall>> warmUps_;
  Mailbox<AnswerStream::Continuation> answers_;
  mutable std::mutex sessionsMutex_;
  std::vector<LanguageModel::ChatSessionSettings> sessions_;
};

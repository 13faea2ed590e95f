/*
 * Tests the CpuChatSession made by CpuLoadedModel::makeChatSession on tiny fixture models.
 * Expected answers come from running TokenGenerator directly on the prompt the chat template
 * builds, so each session answer is compared token for token with a greedy reference. A
 * GenerationInfo event at the end reports the counts, times and stop reason. Further tests cover
 * the token budget, end tokens taken from generation_config.json, and the joined prompt used when
 * a tokenizer has no template. Others cover follow-up turns and clear(), seeding, refusal of
 * unsupported settings, the thread decoding runs on, and cancelling a long generation.
 */
#include "Runtime/LanguageModel/Generation/Detail/CpuChatSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Platform/Concurrency/Cancellation.h"
#include "Runtime/Compute/Stream.h"
#include "Runtime/LanguageModel/Generation/Detail/PromptBuilder.h"
#include "Runtime/LanguageModel/Generation/Detail/TokenGenerator.h"
#include "tests/Generation/GenerationTestSupport.h"
#include "tests/Support/Eventually.h"
#include "tests/Support/TemporaryDirectory.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;
using Testing::answer;

// Temperature 0 makes sampling greedy, so answers are deterministic and can be compared with
// greedyTokens. Thinking is turned off in the template context, and a nullopt budget sets no token
// limit.
ChatSessionSettings greedySettings(std::optional<int> budget) {
  ChatSessionSettings settings;
  settings.instructions = "Rewrite the text.";
  settings.parameters.temperature = 0;
  settings.parameters.maxTokens = budget;
  settings.additionalContext = JsonValue::Object{{"enable_thinking", JsonValue(false)}};
  return settings;
}

// The statistics event is expected last, and std::get throws if that event holds another
// alternative.
const GenerationInfo& infoOf(const std::vector<Generation>& events) { return std::get<GenerationInfo>(events.back()); }

// The greedy tokens for `prompt`, generated directly with the model.
std::vector<int> greedyTokens(const CpuLoadedModel& loaded, const std::vector<int>& prompt, int budget,
                              std::unordered_set<int> endTokens) {
  // A fresh cache for each call keeps the reference from sharing any state with a session.
  ConversationCache cache(loaded.model());
  TokenGenerator generator(loaded.model(), cache, prompt, Sampler(SamplerSettings{}),
                           GenerationLimits{budget, std::move(endTokens), 512});
  std::vector<int> tokens;
  while (std::optional<int> token = generator.next()) tokens.push_back(*token);
  return tokens;
}

std::vector<int> templatePrompt(const CpuLoadedModel& loaded, const std::vector<ChatMessage>& messages) {
  // The extra context mirrors greedySettings' enable_thinking false, so these prompts match the
  // ones the session builds.
  return buildPrompt(*loaded.tokenizer(), messages, ChatMessage{{"enable_thinking", JsonValue(false)}});
}

class ChatSessionTest : public ::testing::Test {
 protected:
  // Loaded by the first test that runs, so that a missing fixture fails each test rather than
  // skipping them all.
  void SetUp() override {
    if (!qwen3) qwen3 = Testing::loadFixture("qwen3-tiny");
  }
  static void TearDownTestSuite() { qwen3.reset(); }
  static inline std::shared_ptr<CpuLoadedModel> qwen3;
};

// The answer is the greedy continuation of the chat template's prompt (instructions as the system
// message, then the user's message, generation prompt, extra context), and the one statistics
// event at the end agrees with it.
TEST_F(ChatSessionTest, AnswersWithTheTemplatePromptAndReportsMatchingStatistics) {
  auto session = qwen3->makeChatSession(greedySettings(12));
  const std::vector<Generation> events = answer(*session, "hello there");

  // The reference puts the instructions in a system message ahead of the user's text, the order
  // the session is expected to use.
  const std::vector<int> prompt =
      templatePrompt(*qwen3, {chatMessage("system", "Rewrite the text."), chatMessage("user", "hello there")});
  // The reference uses the loaded model's end tokens, the same ones the session stops at.
  const std::vector<int> expected = greedyTokens(*qwen3, prompt, 12, qwen3->endTokenIds());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Testing::allText(events), qwen3->tokenizer()->decode(expected, false));

  int infoCount = 0;
  for (const Generation& event : events) infoCount += std::holds_alternative<GenerationInfo>(event);
  EXPECT_EQ(infoCount, 1);
  const GenerationInfo& info = infoOf(events);
  EXPECT_EQ(info.promptTokenCount, static_cast<int>(prompt.size()));
  EXPECT_EQ(info.generationTokenCount, static_cast<int>(expected.size()));
  // Reaching exactly 12 tokens means the budget stopped the answer, and fewer means an end token
  // did.
  EXPECT_EQ(info.stopReason, expected.size() == 12 ? StopReason::budget : StopReason::endToken);
  EXPECT_GE(info.promptSeconds, 0);
  EXPECT_GE(info.generationSeconds, 0);
}

TEST_F(ChatSessionTest, EmptyInstructionsAreSentAsAnEmptySystemMessage) {
  ChatSessionSettings settings = greedySettings(1);
  settings.instructions = "";
  auto session = qwen3->makeChatSession(settings);
  // A budget of 1 keeps the run short, because only the prompt length matters here.
  const GenerationInfo info = infoOf(answer(*session, "Speech"));
  EXPECT_EQ(info.promptTokenCount,
            static_cast<int>(templatePrompt(*qwen3, {chatMessage("system", ""), chatMessage("user", "Speech")}).size()));
  // The count must also differ from a prompt with no system message, which proves the empty system
  // message is really sent.
  EXPECT_NE(info.promptTokenCount, static_cast<int>(templatePrompt(*qwen3, {chatMessage("user", "Speech")}).size()));
}

TEST_F(ChatSessionTest, TheBudgetBoundsTheAnswer) {
  // A budget of 0 must produce no tokens and report the budget as the reason, since zero is not
  // below zero.
  for (const int budget : {0, 1, 3}) {
    auto session = qwen3->makeChatSession(greedySettings(budget));
    const GenerationInfo info = infoOf(answer(*session, "Speech"));
    EXPECT_LE(info.generationTokenCount, budget) << budget;
    if (info.generationTokenCount < budget) EXPECT_EQ(info.stopReason, StopReason::endToken) << budget;
    else EXPECT_EQ(info.stopReason, StopReason::budget) << budget;
  }
}

// A folder whose generation_config.json names the fourth greedy token as an end token: the
// answer stops before it.
TEST(ChatSessionEndTokens, StopsAtAnEndTokenOfGenerationConfig) {
  const auto original = Testing::loadFixture("qwen3-tiny");
  const std::vector<int> prompt =
      templatePrompt(*original, {chatMessage("system", "Rewrite the text."), chatMessage("user", "Speech")});
  // With no end tokens the greedy run goes on to the 12-token budget, which gives the sequence to
  // pick a stop token from.
  const std::vector<int> free = greedyTokens(*original, prompt, 12, {});
  // stopAt starts at 1, so the chosen token is at least the second one. The loop takes the first
  // token that did not occur earlier, so generation first meets it at index stopAt and leaves
  // exactly stopAt tokens before it.
  std::size_t stopAt = 1;
  // The first token that does not occur before it.
  for (; stopAt < free.size(); ++stopAt)
    if (std::find(free.begin(), free.begin() + stopAt, free[stopAt]) == free.begin() + stopAt) break;
  ASSERT_LT(stopAt, free.size());
  // No token up to the chosen one may already be an end token, or the answer would stop sooner
  // than expected.
  for (std::size_t i = 0; i <= stopAt; ++i) ASSERT_FALSE(original->endTokenIds().contains(free[i]));

  TestSupport::TemporaryDirectory folder;
  for (const char* name : {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"})
    std::filesystem::create_symlink(Testing::fixtureFolder("qwen3-tiny") / name, folder / name);
  // eos_token_id names the chosen greedy token as an end token.
  std::ofstream(folder / "generation_config.json") << "{\"eos_token_id\": [" << free[stopAt] << "]}";

  ModelFactory factory;
  // The folder is loaded through ModelFactory with the transformers loader, which picks up this
  // folder's generation_config.json.
  auto loaded = Testing::run(factory.load(folder.path(), std::make_shared<TessivoRefine::TransformersLoader>()));
  auto session = loaded->makeChatSession(greedySettings(12));
  const std::vector<Generation> events = answer(*session, "Speech");
  EXPECT_EQ(infoOf(events).stopReason, StopReason::endToken);
  // The end token itself is neither counted nor decoded into the answer.
  EXPECT_EQ(infoOf(events).generationTokenCount, static_cast<int>(stopAt));
  EXPECT_EQ(Testing::allText(events),
            original->tokenizer()->decode(std::vector<int>(free.begin(), free.begin() + static_cast<long>(stopAt)), false));
}

struct WithoutTemplate : Testing::ForwardingTokenizer {
  using ForwardingTokenizer::ForwardingTokenizer;
  std::vector<int> applyChatTemplate(std::span<const ChatMessage>, const std::optional<std::vector<ChatMessage>>&,
                                     const std::optional<ChatMessage>&) const override {
    // MissingChatTemplateError is what makes the session fall back to joining the message contents
    // itself.
    throw MissingChatTemplateError();
  }
};

struct BrokenTemplate : Testing::ForwardingTokenizer {
  using ForwardingTokenizer::ForwardingTokenizer;
  std::vector<int> applyChatTemplate(std::span<const ChatMessage>, const std::optional<std::vector<ChatMessage>>&,
                                     const std::optional<ChatMessage>&) const override {
    // Any other template exception must reach the stream's consumer with its message intact.
    throw std::runtime_error("template failed at 3:7");
  }
};

TEST(ChatSessionPrompt, WithoutATemplateTheContentsAreJoinedWithBlankLines) {
  const auto loaded = Testing::loadFixture("llama-tiny", std::make_shared<Testing::WrappingLoader<WithoutTemplate>>());
  auto session = loaded->makeChatSession(greedySettings(6));
  const std::vector<Generation> events = answer(*session, "hello there");

  // The fallback joins instructions and message with a blank line and encodes them with special
  // tokens added.
  const std::vector<int> prompt = loaded->tokenizer()->encode("Rewrite the text.\n\nhello there", true);
  EXPECT_EQ(prompt.front(), *loaded->tokenizer()->tokenToId("<|begin_of_text|>"));  // special tokens added
  EXPECT_EQ(infoOf(events).promptTokenCount, static_cast<int>(prompt.size()));
  EXPECT_EQ(Testing::allText(events),
            loaded->tokenizer()->decode(greedyTokens(*loaded, prompt, 6, loaded->endTokenIds()), false));
}

TEST(ChatSessionPrompt, AnotherTemplateFailureFailsTheStream) {
  const auto loaded = Testing::loadFixture("llama-tiny", std::make_shared<Testing::WrappingLoader<BrokenTemplate>>());
  auto session = loaded->makeChatSession(greedySettings(6));
  // failureOf expects the collected stream to end in a runtime_error and yields its message.
  EXPECT_EQ(Testing::failureOf<std::runtime_error>(Testing::collect(session->streamResponse("hello"))),
            "template failed at 3:7");
}

// A follow-up message reuses the cached conversation; its answer is what the whole conversation's
// prompt gives from scratch. After clear, the answer is a fresh session's.
TEST_F(ChatSessionTest, FollowUpsContinueTheConversationAndClearForgetsIt) {
  // Both turns use a budget of 8, and the second turn reuses the session's cached conversation.
  auto session = qwen3->makeChatSession(greedySettings(8));
  const std::vector<Generation> first = answer(*session, "first message");
  const std::vector<Generation> second = answer(*session, "second message");

  // The reference feeds the first answer back as the assistant message. The second prompt count
  // must equal this whole conversation's length, not only the new turn's.
  const std::vector<int> conversation = templatePrompt(
      *qwen3, {chatMessage("system", "Rewrite the text."), chatMessage("user", "first message"),
               chatMessage("assistant", Testing::allText(first)), chatMessage("user", "second message")});
  ASSERT_GT(infoOf(first).generationTokenCount, 0);
  EXPECT_EQ(infoOf(second).promptTokenCount, static_cast<int>(conversation.size()));
  EXPECT_EQ(Testing::allText(second),
            qwen3->tokenizer()->decode(greedyTokens(*qwen3, conversation, 8, qwen3->endTokenIds()), false));

  // clear() returns a task, and run waits for it to finish.
  Testing::run(session->clear());
  const std::vector<Generation> afterClear = answer(*session, "second message");
  auto fresh = qwen3->makeChatSession(greedySettings(8));
  const std::vector<Generation> freshAnswer = answer(*fresh, "second message");
  // The same events, statistics apart (their times differ).
  EXPECT_EQ(std::vector<Generation>(afterClear.begin(), afterClear.end() - 1),
            std::vector<Generation>(freshAnswer.begin(), freshAnswer.end() - 1));
  // The prompt counts must match as well, showing that clear dropped the earlier turns.
  EXPECT_EQ(infoOf(afterClear).promptTokenCount, infoOf(freshAnswer).promptTokenCount);
}

TEST_F(ChatSessionTest, RespondGivesTheAnswerText) {
  auto streamed = qwen3->makeChatSession(greedySettings(8));
  std::string chunks;
  for (const Generation& event : answer(*streamed, "Speech"))
    if (const auto* chunk = std::get_if<TextChunk>(&event)) chunks += chunk->text;
  auto session = qwen3->makeChatSession(greedySettings(8));
  // respond() must return the concatenated TextChunk text of a streamed answer made with the same
  // settings.
  EXPECT_EQ(Testing::run(session->respond("Speech")), chunks);
}

TEST_F(ChatSessionTest, ASeedMakesSampledAnswersReproducible) {
  ChatSessionSettings settings = greedySettings(16);
  // Temperature 1 samples instead of picking greedily, so only the shared seed can make the two
  // texts equal.
  settings.parameters.temperature = 1.0f;
  settings.parameters.seed = 99;
  auto one = qwen3->makeChatSession(settings);
  auto two = qwen3->makeChatSession(settings);
  EXPECT_EQ(Testing::allText(answer(*one, "Speech")), Testing::allText(answer(*two, "Speech")));
}

TEST_F(ChatSessionTest, SettingsThatTheRuntimeDoesNotImplementAreRefused) {
  // Each case changes a single parameter of otherwise valid greedy settings. Creating the session
  // must then throw invalid_argument, with a message that names that setting.
  const std::vector<std::pair<const char*, void (*)(GenerateParameters&)>> cases = {
      {"repetition penalty", [](GenerateParameters& p) { p.repetitionPenalty = 1.1f; }},
      {"presence penalty", [](GenerateParameters& p) { p.presencePenalty = 0.5f; }},
      {"frequency penalty", [](GenerateParameters& p) { p.frequencyPenalty = 0.5f; }},
      {"bounded key-value cache", [](GenerateParameters& p) { p.maxKVSize = 256; }},
      {"quantised key-value cache", [](GenerateParameters& p) { p.kvBits = 4; }},
      {"temperature", [](GenerateParameters& p) { p.temperature = -1; }},
      {"top-p", [](GenerateParameters& p) { p.topP = 0; }},
      {"prefill step size", [](GenerateParameters& p) { p.prefillStepSize = 0; }},
  };
  for (const auto& [setting, change] : cases) {
    ChatSessionSettings settings = greedySettings(4);
    change(settings.parameters);
    try {
      // Validation happens when the session is created, and the returned session is dropped.
      qwen3->makeChatSession(settings);
      ADD_FAILURE() << setting << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(setting), std::string::npos) << error.what();
    }
  }
}

// Records whether every decoding ran on the compute stream's thread.
struct StreamThreadWitness : Testing::ForwardingTokenizer {
  using ForwardingTokenizer::ForwardingTokenizer;
  std::string decode(std::span<const int> ids, bool skipSpecialTokens) const override {
    // A decode off the default stream's thread sets the flag. The flag is static, so it stays set
    // for the rest of the process.
    if (!Compute::Stream::defaultStream().onStreamThread()) offStream = true;
    return inner_->decode(ids, skipSpecialTokens);
  }
  static inline std::atomic<bool> offStream = false;
};

TEST(ChatSessionThreads, GenerationRunsOnTheComputeStream) {
  // The loader wraps the fixture's tokenizer in the witness, so every decode the session makes
  // passes through it.
  const auto loaded = Testing::loadFixture("qwen2-tiny", std::make_shared<Testing::WrappingLoader<StreamThreadWitness>>());
  auto session = loaded->makeChatSession(greedySettings(6));
  answer(*session, "Speech");
  EXPECT_FALSE(StreamThreadWitness::offStream.load());
}

// A consumer that is cancelled while it waits sees the stream end at once, and the generation
// (with a budget far beyond what the test could wait for) stops within a step. Clearing the
// session afterwards, still in the cancelled task, does not fail.
TEST(ChatSessionThreads, CancellingTheConsumerEndsALongGeneration) {
  const auto model = Testing::loadFixture("qwen3-tiny");
  // No end tokens, so only the cancellation can end it before the model's position limit.
  auto loaded = std::make_shared<CpuLoadedModel>(std::shared_ptr<const Model>(model, &model->model()), model->tokenizer(),
                                                 std::unordered_set<int>{});
  auto session = loaded->makeChatSession(greedySettings(std::nullopt));
  // The concrete session is kept so that isGenerating() can be polled after the consumer ends.
  auto* cpuSession = dynamic_cast<CpuChatSession*>(session.get());

  std::atomic<int> received = 0;
  auto consumer = Concurrency::startTask(Concurrency::TaskPriority::userInitiated,
                                         [&]() -> Concurrency::Task<bool> {
                                           auto stream = session->streamResponse("Speech");
                                           bool sawInfo = false;
                                           while (std::optional<Generation> event = co_await stream.next()) {
                                             ++received;
                                             sawInfo = sawInfo || std::holds_alternative<GenerationInfo>(*event);
                                           }
                                           co_await session->clear();  // completes in a cancelled task
                                           co_return sawInfo;
                                         });
  // At least five received events show the generation is under way before the cancel.
  ASSERT_TRUE(TestSupport::eventually([&] { return received.load() >= 5; }, std::chrono::seconds(10)));
  consumer.cancel();
  // The task yields false because the stream ended without any GenerationInfo event.
  EXPECT_FALSE(Concurrency::blockingWait(consumer)) << "the stream ended by cancellation, not by finishing";
  // The generation itself must stop within five seconds of the cancellation.
  EXPECT_TRUE(TestSupport::eventually([&] { return !cpuSession->isGenerating(); }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace LanguageModel

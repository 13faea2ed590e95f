/*
 * Tests OutputParser, which sorts streamed model text into answer text, reasoning, tool calls and
 * rejected calls, using the marker pairs of standardMarkup. The text is fed piece by piece and
 * then finished, as a stream would arrive, and neighbouring text events are joined so that each
 * case checks content rather than where the parser split it. Further cases cover markers cut
 * across pieces, output that starts inside reasoning because the prompt opened it, and how little
 * text feed holds back.
 */
#include "Runtime/LanguageModel/Generation/Detail/OutputParser.h"

#include <gtest/gtest.h>

#include "tests/Generation/GenerationTestSupport.h"

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

// The first list holds the reasoning pairs and the second the tool-call pairs; "[TOOL_CALLS]" has
// an empty closing marker, and the last case below shows such a call running to the end of the
// output.
OutputMarkup standardMarkup() {
  return OutputMarkup{{{"<think>", "</think>"}}, {{"<tool_call>", "</tool_call>"}, {"[TOOL_CALLS]", ""}}};
}

// finish comes after the last piece, so that whatever the parser still holds, such as an unclosed
// marker, comes out as events.
std::vector<Generation> parse(const std::vector<std::string>& pieces, std::optional<MarkerPair> startsInReasoning = {}) {
  OutputParser parser(standardMarkup(), std::move(startsInReasoning));
  std::vector<Generation> events;
  for (const std::string& piece : pieces) {
    std::vector<Generation> more = parser.feed(piece);
    events.insert(events.end(), more.begin(), more.end());
  }
  std::vector<Generation> rest = parser.finish();
  events.insert(events.end(), rest.begin(), rest.end());
  return events;
}

// Joins neighbouring events of the same text kind, so that cases do not depend on where the
// pieces were cut.
std::vector<Generation> merged(const std::vector<Generation>& events) {
  std::vector<Generation> out;
  for (const Generation& event : events) {
    if (!out.empty()) {
      if (auto* a = std::get_if<TextChunk>(&out.back()); a && std::holds_alternative<TextChunk>(event)) {
        a->text += std::get<TextChunk>(event).text;
        continue;
      }
      if (auto* a = std::get_if<ReasoningText>(&out.back()); a && std::holds_alternative<ReasoningText>(event)) {
        a->text += std::get<ReasoningText>(event).text;
        continue;
      }
    }
    out.push_back(event);
  }
  return out;
}

JsonValue object(JsonValue::Object members) { return JsonValue(std::move(members)); }

struct ParseCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<Generation> expected;
};

TEST(OutputParser, SortsAnswerReasoningAndToolCalls) {
  // call.substr(0, 20) is the 11-character "<tool_call>" plus `{"name": `, so the call is cut
  // inside its JSON.
  const std::string call = R"(<tool_call>{"name": "lookup", "arguments": {"q": "x"}}</tool_call>)";
  // A ToolCall's last field keeps the raw marked text. In the two-call case the whole text goes
  // with the first call and the second carries an empty text, so the source text appears once.
  // "parameters" is accepted in place of "arguments", and string-valued arguments are parsed as
  // JSON.
  const std::vector<ParseCase> cases = {
      {"plain text", {"Hello", " world"}, {TextChunk{"Hello world"}}},
      {"reasoning apart from the answer", {"<think>plan</think>Answer"},
       {ReasoningText{"<think>plan</think>"}, TextChunk{"Answer"}}},
      {"markers cut across pieces", {"Hi <th", "ink>pl", "an</thi", "nk> done"},
       {TextChunk{"Hi "}, ReasoningText{"<think>plan</think>"}, TextChunk{" done"}}},
      {"a marker's start that is no marker", {"a <b", "old> c <", "3"}, {TextChunk{"a <bold> c <3"}}},
      {"unterminated reasoning stays reasoning", {"<think>still"}, {ReasoningText{"<think>still"}}},
      {"a tool call", {"Calling ", call.substr(0, 20), call.substr(20), " ok"},
       {TextChunk{"Calling "}, ToolCall{"lookup", object({{"q", JsonValue("x")}}), call}, TextChunk{" ok"}}},
      {"arguments as a JSON string", {R"(<tool_call>{"name":"f","arguments":"{\"a\":1}"}</tool_call>)"},
       {ToolCall{"f", object({{"a", JsonValue(1)}}), R"(<tool_call>{"name":"f","arguments":"{\"a\":1}"}</tool_call>)"}}},
      {"a call without a name is rejected", {"<tool_call>{\"arguments\":{}}</tool_call>"},
       {RejectedToolCall{"<tool_call>{\"arguments\":{}}</tool_call>"}}},
      {"markup that is not JSON is rejected", {"<tool_call>lookup(x)</tool_call>"},
       {RejectedToolCall{"<tool_call>lookup(x)</tool_call>"}}},
      {"a call never closed is rejected", {"<tool_call>{\"name\":"}, {RejectedToolCall{"<tool_call>{\"name\":"}}},
      {"a call marker that runs to the end, with two calls",
       {R"([TOOL_CALLS][{"name":"a","arguments":{}},{"name":"b","parameters":{"x":2}}])"},
       {ToolCall{"a", object({}), R"([TOOL_CALLS][{"name":"a","arguments":{}},{"name":"b","parameters":{"x":2}}])"},
        ToolCall{"b", object({{"x", JsonValue(2)}}), ""}}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(merged(parse(c.pieces)), c.expected) << c.name;
}

// Given the pair, the output starts inside reasoning: everything up to and including "</think>" is
// reasoning, though no "<think>" came.
TEST(OutputParser, APromptThatOpenedReasoningStartsInIt) {
  EXPECT_EQ(merged(parse({"thinking</think>answer"}, MarkerPair{"<think>", "</think>"})),
            (std::vector<Generation>{ReasoningText{"thinking</think>"}, TextChunk{"answer"}}));
}

TEST(OutputParser, HoldsBackOnlyWhatMayStartAMarker) {
  OutputParser parser(standardMarkup());
  // "<thi" is a prefix of "<think>", so it is held back and only "abc " comes out.
  EXPECT_EQ(parser.feed("abc <thi"), (std::vector<Generation>{TextChunk{"abc "}}));
  // "<this" can start no marker, so the held text is released together with "s".
  EXPECT_EQ(parser.feed("s"), (std::vector<Generation>{TextChunk{"<this"}}));
}

}  // namespace
}  // namespace LanguageModel

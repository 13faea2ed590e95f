// Internal to Runtime/LanguageModel/Generation: OutputParser splits a model's streamed answer text
// into events: answer text, reasoning text and tool calls, by the markers of OutputMarkup. Text
// that may be the start of a marker is held back until it is known; finish() hands out the rest.
// Reasoning events carry their markers, and a tool call's event its whole markup, so that the
// events' texts add up to the input exactly. Markers are ASCII, so a cut never falls inside a UTF-8
// character of valid input. One parser per answer; one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/LanguageModel/Generation/Detail/OutputMarkup.h"
#include "Runtime/LanguageModel/Generation/Generation.h"

namespace LanguageModel {

class OutputParser {
 public:
  // `startsInReasoning`: the prompt already opened reasoning with this pair's open marker.
  explicit OutputParser(OutputMarkup markup, std::optional<MarkerPair> startsInReasoning = std::nullopt);

  std::vector<Generation> feed(std::string_view text);
  std::vector<Generation> finish();

 private:
  enum class Mode { answer, reasoning, toolCall };
  struct Found {
    std::size_t position;
    const MarkerPair* pair;
    Mode mode;
  };

  std::optional<Found> findOpening() const;
  // How much of the pending text's end may be the start of one of `markers`.
  std::size_t heldBack(const std::vector<const std::string*>& markers) const;
  void emitPending(std::size_t length, std::vector<Generation>& events);
  void closeToolCall(std::size_t end, std::vector<Generation>& events);

  OutputMarkup markup_;
  Mode mode_ = Mode::answer;
  std::optional<MarkerPair> open_;  // the pair of the reasoning or tool call under way
  std::string pending_;
};

}  // namespace LanguageModel

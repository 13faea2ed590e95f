/*
 * A state machine over the growing pending_ buffer. In answer mode it looks for the earliest
 * opener; in reasoning mode it looks for the open pair's closer; in tool-call mode it waits for
 * the closer. Each feed() appends its text and loops through mode changes, emitting all text it is
 * sure of and keeping any tail that may still grow into a marker. Tool-call text, opener included,
 * stays in pending_ until closeToolCall() or finish() hands it to readToolCalls(). finish()
 * flushes everything and resets to answer mode.
 */
#include "Runtime/LanguageModel/Generation/Detail/OutputParser.h"

#include <algorithm>

#include "Runtime/LanguageModel/Generation/Detail/ToolCallReader.h"

namespace LanguageModel {

OutputParser::OutputParser(OutputMarkup markup, std::optional<MarkerPair> startsInReasoning)
    : markup_(std::move(markup)) {
  // Only a pair from this parser's own markup is adopted, so its closer comes from the markup; an
  // unknown opener leaves the parser in answer mode.
  if (!startsInReasoning) return;
  for (const MarkerPair& pair : markup_.reasoning)
    if (pair.open == startsInReasoning->open) {
      mode_ = Mode::reasoning;
      open_ = pair;
    }
}

// Only a strictly smaller position replaces the current pick, so on a tie the pair looked at first
// wins, reasoning before tool calls.
std::optional<OutputParser::Found> OutputParser::findOpening() const {
  std::optional<Found> first;
  const auto look = [&](const std::vector<MarkerPair>& pairs, Mode mode) {
    for (const MarkerPair& pair : pairs) {
      const std::size_t at = pending_.find(pair.open);
      if (at != std::string::npos && (!first || at < first->position)) first = Found{at, &pair, mode};
    }
  };
  look(markup_.reasoning, Mode::reasoning);
  look(markup_.toolCalls, Mode::toolCall);
  return first;
}

// Tries each marker's longest proper prefix first; e.g. pending_ ending in "<thi" against
// "<think>" fails at lengths 6 and 5, then matches at 4, so four characters wait.
std::size_t OutputParser::heldBack(const std::vector<const std::string*>& markers) const {
  std::size_t longest = 0;
  for (const std::string* marker : markers)
    for (std::size_t length = std::min(marker->size() - 1, pending_.size()); length > longest; --length)
      if (std::string_view(pending_).substr(pending_.size() - length) == std::string_view(*marker).substr(0, length)) {
        longest = length;
        break;
      }
  return longest;
}

void OutputParser::emitPending(std::size_t length, std::vector<Generation>& events) {
  if (length == 0) return;
  std::string text = pending_.substr(0, length);
  pending_.erase(0, length);
  if (mode_ == Mode::reasoning) events.emplace_back(ReasoningText{std::move(text)});
  else events.emplace_back(TextChunk{std::move(text)});
}

void OutputParser::closeToolCall(std::size_t end, std::vector<Generation>& events) {
  const std::string markup = pending_.substr(0, end);
  // `end` includes the closer; the body is what lies between the opener and the closer, e.g. the
  // JSON inside "<tool_call>…</tool_call>".
  const std::size_t bodyEnd = end - open_->close.size();
  std::vector<Generation> calls =
      readToolCalls(markup, std::string_view(markup).substr(open_->open.size(), bodyEnd - open_->open.size()));
  events.insert(events.end(), std::make_move_iterator(calls.begin()), std::make_move_iterator(calls.end()));
  pending_.erase(0, end);
  mode_ = Mode::answer;
  open_.reset();
}

std::vector<Generation> OutputParser::feed(std::string_view text) {
  pending_ += text;
  std::vector<Generation> events;
  for (;;) {
    if (mode_ == Mode::answer) {
      if (const std::optional<Found> found = findOpening()) {
        emitPending(found->position, events);
        // The text before the marker has already gone out in the old mode; a tool call's opener
        // stays at the front of pending_.
        mode_ = found->mode;
        open_ = *found->pair;
        if (mode_ == Mode::reasoning) {
          emitPending(open_->open.size(), events);  // the marker travels with the reasoning
        }
        continue;
      }
      std::vector<const std::string*> openers;
      for (const MarkerPair& pair : markup_.reasoning) openers.push_back(&pair.open);
      for (const MarkerPair& pair : markup_.toolCalls) openers.push_back(&pair.open);
      emitPending(pending_.size() - heldBack(openers), events);
      return events;
    }
    if (mode_ == Mode::reasoning) {
      const std::size_t close = pending_.find(open_->close);
      if (close == std::string::npos) {
        emitPending(pending_.size() - heldBack({&open_->close}), events);
        return events;
      }
      emitPending(close + open_->close.size(), events);
      mode_ = Mode::answer;
      open_.reset();
      continue;
    }
    // A tool call is read whole, once its closing marker has come (or at the end of the output).
    const std::size_t close = open_->close.empty() ? std::string::npos : pending_.find(open_->close, open_->open.size());
    // The search for the closer starts after the opener, so the two cannot overlap; a pair with no
    // closer waits for finish().
    if (close == std::string::npos) return events;
    closeToolCall(close + open_->close.size(), events);
  }
}

std::vector<Generation> OutputParser::finish() {
  std::vector<Generation> events;
  // A call that has no closer is read from all collected text; one whose closer never came is
  // rejected, markup included.
  if (mode_ == Mode::toolCall && open_->close.empty()) {
    std::vector<Generation> calls =
        readToolCalls(pending_, std::string_view(pending_).substr(open_->open.size()));
    events.insert(events.end(), std::make_move_iterator(calls.begin()), std::make_move_iterator(calls.end()));
  } else if (mode_ == Mode::toolCall) {
    events.emplace_back(RejectedToolCall{pending_});  // never closed
  } else {
    // In answer or reasoning mode, the held-back tail goes out as text of that mode.
    emitPending(pending_.size(), events);
  }
  pending_.clear();
  mode_ = Mode::answer;
  open_.reset();
  return events;
}

}  // namespace LanguageModel

/*
 * Checks KORVENCodingModeOffer::compute, which takes the existing mode summaries and the installed
 * bundle IDs and returns one of three results: offer to create a coding mode, offer to extend an
 * existing mode with missing apps, or nothing. Only installed IDs found in its own table of coding
 * apps count, matched exactly, counted once and listed in table order rather than installed order.
 * An app already in any mode, enabled or not, is not offered again. PrintTo lets gtest show
 * results in failure messages.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENCodingModeOffer.h"

// gtest finds this overload for assertion messages; without it a mismatch would print the result
// as raw bytes.
void PrintTo(const KORVENCodingModeOfferResult& result, std::ostream* out) {
  auto printApps = [out](const std::vector<std::string>& apps) {
    for (const std::string& app : apps) *out << " " << app;
  };
  // A result whose variant holds neither Create nor Extend prints as none.
  if (auto* create = std::get_if<KORVENCodingModeOfferResult::Create>(&result.value)) {
    *out << "create:";
    printApps(create->apps);
  } else if (auto* extend = std::get_if<KORVENCodingModeOfferResult::Extend>(&result.value)) {
    *out << "extend " << extend->modeID.string() << " \"" << extend->modeName << "\":";
    printApps(extend->apps);
  } else {
    *out << "none";
  }
}

namespace {

using Result = KORVENCodingModeOfferResult;

// All bytes are zero except the last, so mode ids 1 and 2 differ predictably both in the inputs
// and in the expected results.
Foundation::Uuid uuid(std::uint8_t last) {
  Foundation::Uuid::Bytes bytes{};
  bytes[15] = last;
  return Foundation::Uuid(bytes);
}

// The name is "Mode " plus the number, matching the names used in the expected extend results.
KORVENModeSummary mode(std::uint8_t id, bool enabled, std::vector<std::string> bundleIDs) {
  return KORVENModeSummary(uuid(id), "Mode " + std::to_string(id), enabled, std::move(bundleIDs));
}

// kNotes is not a coding app, and the lowercase "dev.zed.zed" used below does not count either,
// since matching is case sensitive.
const std::string kTerminal = "com.apple.Terminal";
const std::string kGhostty = "com.mitchellh.ghostty";
const std::string kVSCode = "com.microsoft.VSCode";
const std::string kZed = "dev.zed.Zed";
const std::string kRider = "com.jetbrains.rider";
const std::string kNotes = "com.example.notes";

// Rows show the rules: extend goes to the enabled mode holding the most distinct coding apps, the
// earlier mode on a tie; a mode with only unknown apps cannot be extended; create is offered only
// when no mode holds a coding app, because a disabled mode holding one yields none.
TEST(CodingModeOffer, DecidesBetweenCreateExtendAndNone) {
  struct Case {
    const char* what;
    std::vector<KORVENModeSummary> modes;
    std::vector<std::string> installed;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"no modes: create, in table order", {}, {kVSCode, kTerminal, kVSCode}, Result::create({kTerminal, kVSCode})},
      {"nothing installed", {mode(1, true, {kTerminal})}, {}, Result::none()},
      {"no coding app installed", {}, {kNotes, "dev.zed.zed"}, Result::none()},
      {"everything covered, even by a disabled mode",
       {mode(1, true, {kTerminal}), mode(2, false, {kZed})},
       {kTerminal, kZed},
       Result::none()},
      {"extend the one enabled mode", {mode(1, true, {kTerminal})}, {kZed, kTerminal}, Result::extend(uuid(1), "Mode 1", {kZed})},
      {"a tie keeps the earlier mode",
       {mode(1, true, {kTerminal, kVSCode}), mode(2, true, {kGhostty, kRider})},
       {kZed},
       Result::extend(uuid(1), "Mode 1", {kZed})},
      {"more coding apps win",
       {mode(1, true, {kTerminal, kVSCode}), mode(2, true, {kGhostty, kRider, kNotes, "com.jetbrains.CLion"})},
       {kZed},
       Result::extend(uuid(2), "Mode 2", {kZed})},
      {"duplicates count once",
       {mode(1, true, {kTerminal, kTerminal, kTerminal}), mode(2, true, {kVSCode, kRider})},
       {kZed},
       Result::extend(uuid(2), "Mode 2", {kZed})},
      {"a disabled mode is never extended",
       {mode(1, false, {kTerminal, kVSCode, kRider}), mode(2, true, {kGhostty})},
       {kZed, kTerminal},
       Result::extend(uuid(2), "Mode 2", {kZed})},
      {"a mode without coding apps is not extended", {mode(1, true, {kNotes})}, {kZed}, Result::create({kZed})},
      {"a disabled mode with a coding app suppresses create",
       {mode(1, false, {kTerminal}), mode(2, true, {kNotes})},
       {kZed},
       Result::none()},
      {"modes with unknown apps only: create",
       {mode(1, true, {kNotes}), mode(2, false, {"dev.zed.zed"})},
       {kZed, kNotes, kGhostty},
       Result::create({kGhostty, kZed})},
      {"extend offers every missing app, terminals too",
       {mode(1, true, {kVSCode})},
       {kRider, kGhostty, kTerminal},
       Result::extend(uuid(1), "Mode 1", {kTerminal, kGhostty, kRider})},
  };
  for (const Case& c : cases) EXPECT_EQ(KORVENCodingModeOffer::compute(c.modes, c.installed), c.expected) << c.what;
}

// Equality needs the same case and payload: ids and names compare exactly, letter case included,
// yet a name or app list in NFC equals its NFD form; app lists must also match in order and
// length.
TEST(CodingModeOffer, ResultsCompareCaseAndPayload) {
  EXPECT_EQ(Result::none(), Result::none());
  EXPECT_NE(Result::create({kZed}), Result::none());
  EXPECT_NE(Result::create({kZed, kTerminal}), Result::create({kTerminal, kZed}));
  EXPECT_NE(Result::extend(uuid(1), "M", {kZed}), Result::extend(uuid(2), "M", {kZed}));
  EXPECT_NE(Result::extend(uuid(1), "M", {kZed}), Result::extend(uuid(1), "m", {kZed}));
  // Names in other Unicode normal forms are the same name.
  EXPECT_EQ(Result::extend(uuid(1), "Caf\xc3\xa9", {kZed}), Result::extend(uuid(1), "Cafe\xcc\x81", {kZed}));
  // So are app lists: an NFC and an NFD list of the same names are equal, order and length count.
  const std::vector<std::string> composed = {"com.example.caf\xc3\xa9", kZed};
  const std::vector<std::string> decomposed = {"com.example.cafe\xcc\x81", kZed};
  EXPECT_EQ(Result::create(composed), Result::create(decomposed));
  EXPECT_EQ(Result::extend(uuid(1), "M", composed), Result::extend(uuid(1), "M", decomposed));
  EXPECT_NE(Result::create(composed), Result::create({kZed, "com.example.cafe\xcc\x81"}));
  EXPECT_NE(Result::create(composed), Result::create({"com.example.caf\xc3\xa9"}));
  EXPECT_NE(Result::extend(uuid(1), "M", composed), Result::extend(uuid(1), "M", {"com.example.cafe", kZed}));
}

}  // namespace

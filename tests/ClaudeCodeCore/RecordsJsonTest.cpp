/*
 * Checks the JSON form of inbox entries and last-paste records through the shared encoder and
 * decoder. Encoding gives compact bytes with sorted keys, escaped slashes, an uppercase UUID, a
 * whole-second UTC timestamp with any fraction dropped, and no key for an absent optional.
 * Decoding accepts either UUID case, unknown keys and any key order, and rejects a bad record as a
 * whole by throwing a DecodingError whose kind names the fault. Equality compares texts by Unicode
 * canonical equivalence and timestamps to the nanosecond.
 */
#include <gtest/gtest.h>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENInboxEntry.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"

using Foundation::Instant;
using Foundation::Uuid;
using KORVENClaudeCodeJSON::DecodingError;

namespace {

// The parse result is dereferenced directly, so every test here depends on this literal being a
// valid hyphenated UUID.
const Uuid kPasteID = *Uuid::parse("0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B");
const Instant kNoon(1767268800, 0);  // 2026-01-01T12:00:00Z

std::string encode(const KORVENInboxEntry& entry) { return KORVENClaudeCodeJSON::encoder().encode(entry); }

// Any DecodingError propagates to the caller, which the failure test relies on.
KORVENLastPaste decodePaste(std::string_view json) {
  return KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(json);
}

}  // namespace

TEST(InboxEntryEncoding, WritesExactBytes) {
  struct Case {
    const char* name;
    KORVENInboxEntry entry;
    const char* json;
  } cases[] = {
      {"no session: three keys in order", KORVENInboxEntry(kPasteID, "fix it", kNoon, std::nullopt),
       R"({"pasteID":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","prompt":"fix it","receivedAt":"2026-01-01T12:00:00Z"})"},
      {"empty session kept", KORVENInboxEntry(kPasteID, "x", kNoon, ""),
       R"({"pasteID":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","prompt":"x","receivedAt":"2026-01-01T12:00:00Z","sessionID":""})"},
      {"slashes escaped", KORVENInboxEntry(kPasteID, "src/a/b.cpp", kNoon, "s/1"),
       R"({"pasteID":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","prompt":"src\/a\/b.cpp","receivedAt":"2026-01-01T12:00:00Z","sessionID":"s\/1"})"},
      {"multi-line prompt on one line", KORVENInboxEntry(kPasteID, "a\r\nb\n\"q\"\t\\ é", kNoon, std::nullopt),
       "{\"pasteID\":\"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B\",\"prompt\":\"a\\r\\nb\\n\\\"q\\\"\\t\\\\ é\","
       "\"receivedAt\":\"2026-01-01T12:00:00Z\"}"},
      {"0.75 s past a second is that second", KORVENInboxEntry(kPasteID, "x", Instant(1767268800, 750'000'000), std::nullopt),
       R"({"pasteID":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","prompt":"x","receivedAt":"2026-01-01T12:00:00Z"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.entry), c.json) << c.name;
}

// The 750'000'000 ns past the second are lost on encoding, so the decoded receivedAt equals kNoon
// rather than the written instant.
TEST(InboxEntryEncoding, RoundTripKeepsTextsAndDropsTheFraction) {
  KORVENInboxEntry written(kPasteID, "src/x\nline two", Instant(1767268800, 750'000'000), "s");
  auto read = KORVENClaudeCodeJSON::decoder().decode<KORVENInboxEntry>(encode(written));
  EXPECT_EQ(read.prompt(), "src/x\nline two");
  EXPECT_EQ(read.pasteID(), kPasteID);
  EXPECT_EQ(read.receivedAt(), kNoon);
  // Unequal only because of that lost fraction, since equality includes receivedAt; the prompt
  // keeps its slash and newline.
  EXPECT_FALSE(read == written);
  EXPECT_TRUE(read == KORVENInboxEntry(kPasteID, "src/x\nline two", kNoon, "s"));
}

// Keys come out alphabetically (bundleID, date, id, text); a JSON null bundleID decodes to no
// value, so re-encoding omits the key, and the lowercase id from the input is written back
// uppercase.
TEST(LastPasteEncoding, SortsKeysAndLeavesAbsentBundleOut) {
  EXPECT_EQ(KORVENClaudeCodeJSON::encoder().encode(KORVENLastPaste(kPasteID, "t", "com.a/b", kNoon)),
            R"({"bundleID":"com.a\/b","date":"2026-01-01T12:00:00Z","id":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","text":"t"})");
  auto nullBundle = decodePaste(R"({"id":"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","text":"t","bundleID":null,"date":"2026-01-01T12:00:00Z"})");
  EXPECT_FALSE(nullBundle.bundleID().has_value());
  EXPECT_EQ(KORVENClaudeCodeJSON::encoder().encode(nullBundle),
            R"({"date":"2026-01-01T12:00:00Z","id":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","text":"t"})");
}

// The extra key with a nested array and object is skipped, and an empty-string bundleID stays a
// present empty value, distinct from absent.
TEST(LastPasteDecoding, AcceptsEitherCaseExtraKeysAndAnyOrder) {
  auto lower = decodePaste(R"({"date":"2026-01-01T12:00:00Z","extra":[1,{}],"text":"t","id":"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b"})");
  auto upper = decodePaste(R"({"id":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","text":"t","date":"2026-01-01T12:00:00Z"})");
  EXPECT_TRUE(lower == upper);
  EXPECT_EQ(lower.date(), kNoon);
  EXPECT_EQ(decodePaste(R"({"id":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","text":"t","bundleID":"","date":"2026-01-01T12:00:00Z"})").bundleID(),
            std::optional<std::string>(""));
}

// Each row must throw: empty or non-JSON input is dataCorrupted, a non-object top level or a wrong
// value type is typeMismatch, a missing date is keyNotFound, a null text is valueNotFound, and
// fractional seconds, a date without time, or a UUID without hyphens or in braces is
// dataCorrupted.
TEST(LastPasteDecoding, FailsTheWholeRecord) {
  using Kind = DecodingError::Kind;
  const std::string id = R"("id":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B")";
  struct Case {
    std::string json;
    Kind kind;
  } cases[] = {
      {"", Kind::dataCorrupted},
      {"not json", Kind::dataCorrupted},
      {"[]", Kind::typeMismatch},
      {"\"text\"", Kind::typeMismatch},
      {"{" + id + R"(,"text":"t","date":"2026-01-01T12:00:00.500Z"})", Kind::dataCorrupted},
      {"{" + id + R"(,"text":"t","date":1767268800})", Kind::typeMismatch},
      {"{" + id + R"(,"text":"t","date":"2026-01-01"})", Kind::dataCorrupted},
      {"{" + id + R"(,"text":"t"})", Kind::keyNotFound},
      {"{" + id + R"(,"text":null,"date":"2026-01-01T12:00:00Z"})", Kind::valueNotFound},
      {"{" + id + R"(,"text":7,"date":"2026-01-01T12:00:00Z"})", Kind::typeMismatch},
      {"{" + id + R"(,"text":"t","bundleID":1,"date":"2026-01-01T12:00:00Z"})", Kind::typeMismatch},
      {R"({"id":"0B6C7E8A1C2D4E3F8A9B0C1D2E3F4A5B","text":"t","date":"2026-01-01T12:00:00Z"})", Kind::dataCorrupted},
      {R"({"id":"{0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B}","text":"t","date":"2026-01-01T12:00:00Z"})", Kind::dataCorrupted},
  };
  for (const Case& c : cases) {
    try {
      decodePaste(c.json);
      // Reached only when decoding returned normally, which counts as a failure for that row.
      ADD_FAILURE() << "decoded: " << c.json;
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.json;
    }
  }
}

// Precomposed é and e plus a combining acute compare equal in both text and bundleID, but letter
// case, an empty versus absent bundleID, and one nanosecond of date each make records unequal.
TEST(RecordEquality, TextsCompareByCanonicalEquivalence) {
  KORVENLastPaste composed(kPasteID, "caf\u00e9", "b\u00e9", kNoon);
  EXPECT_TRUE(composed == KORVENLastPaste(kPasteID, "cafe\u0301", "be\u0301", kNoon));
  EXPECT_FALSE(composed == KORVENLastPaste(kPasteID, "Caf\u00e9", "b\u00e9", kNoon));
  EXPECT_FALSE(composed == KORVENLastPaste(kPasteID, "caf\u00e9", std::nullopt, kNoon));
  EXPECT_FALSE(KORVENLastPaste(kPasteID, "t", "", kNoon) == KORVENLastPaste(kPasteID, "t", std::nullopt, kNoon));
  EXPECT_FALSE(composed == KORVENLastPaste(kPasteID, "caf\u00e9", "b\u00e9", Instant(1767268800, 1)));
}

/*
 * Checks that numbers too large, too small or too long for a double do no harm in the documents
 * the program reads from outside. Each DocumentKind builds one document carrying extra members
 * that its reader skips, and reports whether that reader accepts it. The first test feeds every
 * kind each such extra. The second puts such a number in a key that is read and expects a
 * rejection naming the key. object() and record() build the JSON text by plain concatenation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudeCLI.h"
#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENClaudeHookRunner.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "Platform/Foundation/Files.h"
#include "Shared/TessivoRefinePayloads.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

using KORVENClaudeCodeJSON::DecodingError;

const char* kRecordMembers =
    R"("id":"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","text":"please fix the login bug","date":"2026-01-01T12:00:00Z")";
const Foundation::Instant kNow(1767268830, 0);  // 30 s after the paste

// The object of `extra` (members ending in a comma) followed by `members`, between `before` and
// `after`.
std::string object(std::string_view extra, std::string_view members, std::string_view before = "",
                   std::string_view after = "") {
  // Nothing is escaped or checked, so `extra` must already end in a comma. For example,
  // object("\"a\":1,", "\"b\":2", "[", "]") gives [{"a":1,"b":2}].
  std::string text(before);
  text += "{";
  text += extra;
  text += members;
  text += "}";
  text += after;
  return text;
}

std::string record(std::string_view extra) { return object(extra, kRecordMembers); }

bool hookPublishes(std::string_view input) {
  TestSupport::TemporaryDirectory root;
  // Each call gets a fresh temporary directory holding a valid record, so only `input` decides
  // whether the hook runner returns true.
  Foundation::Files::writeFile(root / "last-paste.json", record(""));
  return KORVENClaudeHookRunner::run(input, root / "last-paste.json", root / "inbox", kNow);
}

bool recordDecodes(std::string_view bytes) {
  try {
    // Only a DecodingError counts as a rejection; any other exception propagates out of the test.
    KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(bytes);
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

// One kind of outside document: `document(extra)` is a document that its reader accepts, with
// `extra` (members ending in a comma) among the keys that the reader ignores.
struct DocumentKind {
  const char* name;
  // document builds the text, and reads runs the real reader on that text and reports acceptance.
  std::function<std::string(std::string_view extra)> document;
  std::function<bool(std::string_view)> reads;
};

const std::string kRequestMembers =
    R"("requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s")";

// Each reader must reach a fixed outcome. The CLI result must equal {true, ""}, the plugin list
// must report version "1.0.0", and the two request decoders must return a value.
const std::vector<DocumentKind> kKinds = {
    {"hook input",
     [](std::string_view extra) { return object(extra, R"("prompt":"please fix the login bug")"); },
     hookPublishes},
    {"last-paste record", record, recordDecodes},
    {"CLI result line",
     [](std::string_view extra) { return object(extra, R"("outcome":"ok")", "log line\n"); },
     [](std::string_view output) { return KORVENClaudeCLI::parseResult(output) == KORVENClaudeCLI::Result{true, ""}; }},
    {"CLI plugin list",
     [](std::string_view extra) {
       return object(extra, R"("id":"zorerovovuv-autolearn@zorerovovuv","version":"1.0.0")", "[", "]");
     },
     [](std::string_view list) { return KORVENClaudeCLI::installedVersion(list) == std::optional<std::string>("1.0.0"); }},
    {"prepare request", [](std::string_view extra) { return object(extra, kRequestMembers); },
     [](std::string_view document) { return TessivoRefinePrepareRequest::decode(std::string(document)).has_value(); }},
    {"enhance request",
     [](std::string_view extra) { return object(extra, kRequestMembers + R"(,"transcript":"t")"); },
     [](std::string_view document) { return TessivoRefineEnhanceRequest::decode(std::string(document)).has_value(); }},
};

TEST(NumbersBeyondDouble, IgnoredKeysHoldingThemDoNotFailTheDocument) {
  // The extras are an overflowing positive and negative exponent, nested arrays and objects with
  // overflowing and underflowing values, a 30-digit integer, and a 401-digit integer. The empty
  // extra is the plain baseline.
  const std::vector<std::string> extras = {
      "",
      R"("ignored":1e400,)",
      R"("ignored":-1E+999,)",
      R"("ignored":[1e400,null,{"deeper":-2.5e310},123456789012345678901234567890,1e-400],"n":null,)",
      R"("ignored":1)" + std::string(400, '0') + R"(,)",
  };
  for (const DocumentKind& kind : kKinds)
    for (const std::string& extra : extras) EXPECT_TRUE(kind.reads(kind.document(extra))) << kind.name << ": " << extra;
}

TEST(NumbersBeyondDouble, AReadKeyHoldingOneIsATypeMismatchNamingTheKey) {
  try {
    // A number beyond double in the read "text" key must be rejected as a type mismatch, not a
    // syntax error, and the message must quote the key.
    KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(
        R"({"id":"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","text":1e400,"date":"2026-01-01T12:00:00Z"})");
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_NE(std::string(error.what()).find("\"text\""), std::string::npos) << error.what();
  }
  // The same value in a read key of the hook input or the enhance request makes those readers
  // refuse too.
  EXPECT_FALSE(hookPublishes(R"({"prompt":1e400})"));
  EXPECT_FALSE(TessivoRefineEnhanceRequest::decode(
      std::string(R"({"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s","transcript":1e400})")));
}

}  // namespace

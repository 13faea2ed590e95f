/*
 * Checks KORVENInsertRules. resolve picks how text reaches the target app from the per-app insert
 * setting, the target bundle ID, whether the plugin is installed and the global paste method,
 * returning clipboard, typing or the global method; autoLearnEnabled combines a global switch with
 * a per-app override. Also checks KORVENTextEnumeration, which maps these enums to their raw
 * case-name text and to bare JSON strings, throwing DecodingError kinds on bad JSON.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENInsertRules.h"

// Lets gtest print a delivery in failure messages, showing the appleScript or flattenNewlines flag
// of the active alternative.
void PrintTo(const KORVENDelivery& delivery, std::ostream* out) {
  if (auto* clipboard = std::get_if<KORVENDelivery::Clipboard>(&delivery.value))
    *out << "clipboard(appleScript: " << clipboard->appleScript << ")";
  else if (auto* type = std::get_if<KORVENDelivery::Type>(&delivery.value))
    *out << "type(flattenNewlines: " << type->flattenNewlines << ")";
  else
    *out << "global";
}

namespace {

using KORVENTextEnumeration::allCases;
using KORVENTextEnumeration::decodeJSON;
using KORVENTextEnumeration::encodeJSON;
using KORVENTextEnumeration::fromJSON;
using KORVENTextEnumeration::fromRawValue;
using KORVENTextEnumeration::rawValue;
using KORVENTextEnumeration::toJSON;
using Method = KORVENGlobalPasteMethod;
using Setting = KORVENInsertText;

// From the rows: paste sets appleScript only when the method is appleScript; type flattens exactly
// when the target is a known coding app, matched case sensitively, whatever the plugin or method;
// automatic and an absent setting type with flattening only into a known terminal with the plugin
// installed, and otherwise fall back to the global method.
TEST(InsertRules, ResolveFollowsTheDecisionTable) {
  // clipboard and type are factories taking the flag, while global takes none, so its value is
  // built once here.
  const auto clipboard = KORVENDelivery::clipboard;
  const auto type = KORVENDelivery::type;
  const auto global = KORVENDelivery::global();
  struct Case {
    std::optional<Setting> setting;
    std::optional<std::string> target;
    bool plugin;
    Method method;
    KORVENDelivery expected;
  };
  const std::vector<Case> cases = {
      // paste: only the global method matters.
      {Setting::paste, "com.apple.Terminal", true, Method::appleScript, clipboard(true)},
      {Setting::paste, std::nullopt, false, Method::appleScript, clipboard(true)},
      {Setting::paste, "com.apple.Terminal", true, Method::standard, clipboard(false)},
      {Setting::paste, "com.microsoft.VSCode", false, Method::directTyping, clipboard(false)},
      {Setting::paste, std::nullopt, true, Method::remoteTyping, clipboard(false)},
      // type: flattens for every coding application, terminal or editor.
      {Setting::type, std::nullopt, true, Method::standard, type(false)},
      {Setting::type, "com.microsoft.VSCode", false, Method::standard, type(true)},
      {Setting::type, "com.apple.Terminal", false, Method::appleScript, type(true)},
      {Setting::type, "com.anthropic.claudefordesktop", true, Method::standard, type(true)},
      {Setting::type, "com.example.notes", true, Method::standard, type(false)},
      {Setting::type, "com.microsoft.vscode", true, Method::standard, type(false)},
      // automatic or absent: types only into a terminal, and only with the plugin installed.
      {Setting::automatic, "com.microsoft.VSCode", true, Method::standard, global},
      {Setting::automatic, "com.apple.Terminal", false, Method::standard, global},
      {Setting::automatic, "com.apple.Terminal", true, Method::appleScript, type(true)},
      {std::nullopt, "com.googlecode.iterm2", true, Method::standard, type(true)},
      {std::nullopt, "com.googlecode.iterm2", false, Method::standard, global},
      {Setting::automatic, std::nullopt, true, Method::standard, global},
      {std::nullopt, "com.example.notes", true, Method::remoteTyping, global},
      {std::nullopt, "org.Alacritty", true, Method::standard, global},
  };
  for (const Case& c : cases) {
    // resolve takes an optional string_view; it views the row's string, which outlives the call.
    std::optional<std::string_view> target;
    if (c.target) target = *c.target;
    // The streamed setting, target and plugin flag identify the failing row, with absent shown for
    // missing optionals.
    EXPECT_EQ(KORVENInsertRules::resolve(c.setting, target, c.plugin, c.method), c.expected)
        << (c.setting ? rawValue(*c.setting) : "absent") << " " << c.target.value_or("absent") << " " << c.plugin;
  }
}

// Equality needs the same alternative and, where there is one, the same flag.
TEST(InsertRules, DeliveryEqualityComparesCaseAndPayload) {
  EXPECT_NE(KORVENDelivery::type(true), KORVENDelivery::type(false));
  EXPECT_NE(KORVENDelivery::type(true), KORVENDelivery::clipboard(true));
  EXPECT_EQ(KORVENDelivery::global(), KORVENDelivery::global());
  EXPECT_EQ(KORVENDelivery::clipboard(false), KORVENDelivery::clipboard(false));
}

// Auto-learn is on only when the global switch is on and the override is not off; no override acts
// like useGlobal.
TEST(InsertRules, AutoLearnNeedsTheGlobalSwitchAndNoOffOverride) {
  using Override = KORVENAutoLearnOverride;
  EXPECT_TRUE(KORVENInsertRules::autoLearnEnabled(true, std::nullopt));
  EXPECT_TRUE(KORVENInsertRules::autoLearnEnabled(true, Override::useGlobal));
  EXPECT_FALSE(KORVENInsertRules::autoLearnEnabled(true, Override::off));
  EXPECT_FALSE(KORVENInsertRules::autoLearnEnabled(false, std::nullopt));
  EXPECT_FALSE(KORVENInsertRules::autoLearnEnabled(false, Override::useGlobal));
  EXPECT_FALSE(KORVENInsertRules::autoLearnEnabled(false, Override::off));
}

// allCases lists cases in declaration order, and each raw value is the case name spelled exactly.
TEST(TextEnumerations, RawTextsAreTheCaseNamesInOrder) {
  EXPECT_EQ(allCases<KORVENInsertText>(),
            (std::array{KORVENInsertText::automatic, KORVENInsertText::paste, KORVENInsertText::type}));
  EXPECT_EQ(allCases<KORVENAutoLearnOverride>(),
            (std::array{KORVENAutoLearnOverride::useGlobal, KORVENAutoLearnOverride::off}));
  EXPECT_EQ(rawValue(KORVENInsertText::automatic), "automatic");
  EXPECT_EQ(rawValue(KORVENAutoLearnOverride::useGlobal), "useGlobal");

  EXPECT_EQ(fromRawValue<KORVENInsertText>("automatic"), KORVENInsertText::automatic);
  EXPECT_EQ(fromRawValue<KORVENInsertText>("type"), KORVENInsertText::type);
  EXPECT_EQ(fromRawValue<KORVENAutoLearnOverride>("off"), KORVENAutoLearnOverride::off);
  // fromRawValue matches exactly: other letter case, surrounding white space, a trailing newline
  // or empty text gives nullopt.
  for (const char* raw : {"Automatic", "automatic ", "PASTE", "", "useglobal", "off\n"}) {
    EXPECT_EQ(fromRawValue<KORVENInsertText>(raw), std::nullopt) << raw;
    EXPECT_EQ(fromRawValue<KORVENAutoLearnOverride>(raw), std::nullopt) << raw;
  }
}

// The JSON form is the raw text as a JSON string; decoding accepts white space around it, and
// every case round-trips.
TEST(TextEnumerations, JsonFormIsTheBareRawText) {
  EXPECT_EQ(encodeJSON(KORVENInsertText::paste), "\"paste\"");
  EXPECT_EQ(encodeJSON(KORVENAutoLearnOverride::useGlobal), "\"useGlobal\"");
  EXPECT_EQ(toJSON(KORVENInsertText::type), Foundation::JsonValue("type"));
  for (KORVENInsertText value : allCases<KORVENInsertText>())
    EXPECT_EQ(decodeJSON<KORVENInsertText>(encodeJSON(value)), value);
  EXPECT_EQ(decodeJSON<KORVENAutoLearnOverride>(" \"off\" "), KORVENAutoLearnOverride::off);

  // As a field of a record, the value is that string.
  auto record = Foundation::JsonValue::parse(R"({"insert":"type"})");
  // Stops the test if parsing failed, before the result is dereferenced.
  ASSERT_TRUE(record);
  EXPECT_EQ(fromJSON<KORVENInsertText>(*record->find("insert")), KORVENInsertText::type);
}

// A JSON string naming no case (wrong case, empty, or the other enumeration's "off") is
// dataCorrupted; any other JSON type is typeMismatch; text that is not JSON at all, such as a bare
// word, is dataCorrupted.
TEST(TextEnumerations, DecodingFailuresReachTheCaller) {
  using Reason = KORVENClaudeCodeJSON::DecodingError::Kind;
  struct Case {
    std::string json;
    Reason reason;
  };
  const std::vector<Case> cases = {
      {"\"Paste\"", Reason::dataCorrupted}, {"\"\"", Reason::dataCorrupted},
      {"\"off\"", Reason::dataCorrupted},   {"1", Reason::typeMismatch},
      {"null", Reason::typeMismatch},       {"{\"rawValue\":\"paste\"}", Reason::typeMismatch},
      {"[\"paste\"]", Reason::typeMismatch}, {"paste", Reason::dataCorrupted},
  };
  for (const Case& c : cases) {
    try {
      decodeJSON<KORVENInsertText>(c.json);
      ADD_FAILURE() << c.json << " decoded";
    } catch (const KORVENClaudeCodeJSON::DecodingError& error) {
      // what() is streamed so a wrong kind shows the decoder's message.
      EXPECT_EQ(error.kind(), c.reason) << c.json << ": " << error.what();
    }
  }
}

}  // namespace

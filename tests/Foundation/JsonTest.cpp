#include <gtest/gtest.h>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

using Foundation::JsonValue;
using Foundation::JsonWriteOptions;
using Foundation::writeJson;

TEST(JsonValue, RejectsWhatStrictJsonRejects) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1,}", "01", "'x'", "{\"a\" 1}", "[1] [2]",
                           "\"\xff\"", "NaN", "\"tab\there\"", "{a:1}", "// c\n1", "\"\\udc00\"",
                           "\"\\ud800x\"", "{\"\\udfff\": 1}"}) {
    EXPECT_FALSE(JsonValue::parse(text).has_value()) << text;
  }
  EXPECT_FALSE(JsonValue::parse(std::string_view()).has_value());  // no bytes at all, null data
  EXPECT_FALSE(JsonValue::parse(std::string_view("[1]\0[2]", 7)).has_value());  // a NUL byte, then more
}

TEST(JsonValue, ReadsKindsAndKeepsKeyOrder) {
  auto value = JsonValue::parse(R"({"z": 1, "a": [true, null, 2.5, "s\u00e9"], "m": {}})");
  ASSERT_TRUE(value);
  const auto& members = value->asObject();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "z");
  EXPECT_TRUE(value->find("z")->isInteger());
  const auto& array = value->find("a")->asArray();
  EXPECT_TRUE(array[0].asBoolean());
  EXPECT_TRUE(array[1].isNull());
  EXPECT_EQ(array[2].kind(), JsonValue::Kind::Double);
  EXPECT_EQ(array[3].asString(), "s\xc3\xa9");
  EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(JsonValue, DeepNestingFailsCleanly) {
  std::string deep(100000, '[');
  EXPECT_FALSE(JsonValue::parse(deep).has_value());
}

TEST(JsonWriter, WritesCompactAndPrettyForms) {
  JsonValue value(JsonValue::Object{{"b", JsonValue(JsonValue::Array{1, "x/y"})}, {"a", JsonValue(JsonValue::Object{})}});
  EXPECT_EQ(writeJson(value), R"({"b":[1,"x\/y"],"a":{}})");
  EXPECT_EQ(writeJson(value, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = false}),
            "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    \"x/y\"\n  ]\n}");
}

TEST(JsonWriter, EscapesControlsAndKeepsUtf8) {
  std::string out;
  Foundation::appendJsonString(out, std::string("q\"\\\n\t\x01\x7f\xc3\xa9", 9), true);
  EXPECT_EQ(out, "\"q\\\"\\\\\\n\\t\\u0001\x7f\xc3\xa9\"");
}

TEST(JsonValue, ReadsIntegersPastSixtyFourBitsAsDoubles) {
  auto value = JsonValue::parse(R"({"s": "123456789012345678901234", "n": -1000000000000000019884624838656})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("s")->asString(), "123456789012345678901234");
  EXPECT_EQ(value->find("n")->kind(), JsonValue::Kind::Double);
  EXPECT_DOUBLE_EQ(value->find("n")->asDouble(), -1e30);
}

/*
 * Exercises the strict JSON parser JsonValue::parse and the writer writeJson. Malformed input and
 * input with trailing content are refused, and parsed values keep their kind and their object key
 * order. Excessive nesting fails with an empty result. Integers that do not fit 64 bits become
 * doubles, and numbers beyond a double's range are kept as their literal text. Output can be
 * compact with escaped slashes, or pretty-printed with sorted keys.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

using Foundation::JsonValue;
using Foundation::JsonWriteOptions;
using Foundation::writeJson;

TEST(JsonValue, RejectsWhatStrictJsonRejects) {
  // Besides plain syntax errors, the list holds lone or mispaired surrogate escapes, invalid
  // UTF-8, a raw tab inside a string, a comment, unquoted keys, and a valid value followed by more
  // text.
  for (const char* text : {"", "{", "[1,]", "{\"a\":1,}", "01", "'x'", "{\"a\" 1}", "[1] [2]",
                           "\"\xff\"", "NaN", "\"tab\there\"", "{a:1}", "// c\n1", "\"\\udc00\"",
                           "\"\\ud800x\"", "{\"\\udfff\": 1}", "1 2", "true 1", "\"a\" 2", "null x", "-1e400 0"}) {
    EXPECT_FALSE(JsonValue::parse(text).has_value()) << text;
  }
  // A default string_view has null data and zero size, and parsing it must fail just as the empty
  // string does.
  EXPECT_FALSE(JsonValue::parse(std::string_view()).has_value());  // no bytes at all, null data
  // The view's length of 7 includes the NUL, so the parser sees the bytes after it and must reject
  // them rather than stop at the NUL.
  EXPECT_FALSE(JsonValue::parse(std::string_view("[1]\0[2]", 7)).has_value());  // a NUL byte, then more
}

TEST(JsonValue, ReadsKindsAndKeepsKeyOrder) {
  auto value = JsonValue::parse(R"({"z": 1, "a": [true, null, 2.5, "s\u00e9"], "m": {}})");
  ASSERT_TRUE(value);
  const auto& members = value->asObject();
  ASSERT_EQ(members.size(), 3u);
  // "z" stays first although "a" sorts before it, which shows members are kept in input order.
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
  // 100000 open brackets with no closing ones must be refused with an empty result rather than
  // crash.
  std::string deep(100000, '[');
  EXPECT_FALSE(JsonValue::parse(deep).has_value());
}

TEST(JsonWriter, WritesCompactAndPrettyForms) {
  JsonValue value(JsonValue::Object{{"b", JsonValue(JsonValue::Array{1, "x/y"})}, {"a", JsonValue(JsonValue::Object{})}});
  // By default a slash inside a string is escaped and keys keep their insertion order.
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
  // A digit string in quotes stays a string. The bare 31-digit integer exceeds 64 bits, so it is
  // read as the nearest double, -1e30.
  auto value = JsonValue::parse(R"({"s": "123456789012345678901234", "n": -1000000000000000019884624838656})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("s")->asString(), "123456789012345678901234");
  EXPECT_EQ(value->find("n")->kind(), JsonValue::Kind::Double);
  EXPECT_DOUBLE_EQ(value->find("n")->asDouble(), -1e30);
}

TEST(JsonValue, KeepsNumbersBeyondADoubleAsTheirText) {
  auto value = JsonValue::parse(R"({"a": [1e400, null, -2E+309], "s": "1e400", "n": null, "tiny": 1e-400,
                                    "long": 123456789012345678901234, "m": {"k": 1)" + std::string(400, '0') + "}}");
  ASSERT_TRUE(value);
  const auto& array = value->find("a")->asArray();
  ASSERT_EQ(array.size(), 3u);
  // 1e400 overflows a double, so it is kept as its literal text in an OutOfRangeNumber, which does
  // not count as a number. By contrast 1e-400 underflows to 0.0, and a 24-digit integer still fits
  // a double.
  EXPECT_EQ(array[0], JsonValue(JsonValue::OutOfRangeNumber{"1e400"}));
  EXPECT_FALSE(array[0].isNumber());
  EXPECT_TRUE(array[1].isNull());
  EXPECT_EQ(array[2].asOutOfRangeNumber().literal, "-2E+309");
  EXPECT_EQ(value->find("s")->asString(), "1e400");
  EXPECT_TRUE(value->find("n")->isNull());
  EXPECT_EQ(value->find("tiny")->asDouble(), 0.0);
  EXPECT_DOUBLE_EQ(value->find("long")->asDouble(), 1.2345678901234568e23);
  EXPECT_EQ(value->find("m")->find("k")->asOutOfRangeNumber().literal, "1" + std::string(400, '0'));
  // Writing puts the kept literals back exactly as they were read.
  EXPECT_EQ(writeJson(*value->find("a")), "[1e400,null,-2E+309]");
}

TEST(JsonValue, NumbersBeyondADoubleDoNotMakeBadTextGood) {
  // A literal that would be kept as text must still be valid JSON, both in its own characters and
  // in what surrounds it.
  for (const char* text : {"[1e400", "[1e400x]", "[01e400]", "[1e400.5]", "[1e400 1]", "[-1e400-]", "[1e400e1]",
                           "{\"a\"1e400}", "[tru1e400]", "[1.e400]", "[1e+]"}) {
    EXPECT_FALSE(JsonValue::parse(text).has_value()) << text;
  }
}

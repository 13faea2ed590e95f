/*
 * Checks Foundation::Uuid. Random values carry the version-4 and variant digits, print as 36
 * upper-case characters and parse back to the same value; parsing accepts either case, and every
 * other shape is refused.
 */
#include <gtest/gtest.h>

#include <set>

#include "Platform/Foundation/Uuid.h"

using Foundation::Uuid;

TEST(Uuid, RandomIsVersion4UpperCaseAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Uuid uuid = Uuid::random();
    std::string text = uuid.string();
    ASSERT_EQ(text.size(), 36u);
    // Position 14 holds the version digit and position 19 the variant digit, which must be 8, 9, A
    // or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), uuid);
    seen.insert(text);
  }
  // 100 draws must give 100 distinct texts.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesEitherCaseToTheSameBytes) {
  auto lower = Uuid::parse("0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b");
  auto mixed = Uuid::parse("0B6c7E8a-1C2d-4E3f-8A9b-0C1d2E3f4A5b");
  ASSERT_TRUE(lower && mixed);
  EXPECT_EQ(*lower, *mixed);
  EXPECT_EQ(lower->bytes()[0], 0x0B);
  EXPECT_EQ(lower->bytes()[15], 0x5B);
  EXPECT_EQ(lower->string(), "0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B");
}

TEST(Uuid, RejectsEveryOtherForm) {
  // Refused forms: missing hyphens, braces, wrong lengths, a wrong separator, a non-hex digit, a
  // leading or trailing space, a misplaced hyphen and a sign.
  for (const char* text : {"", "0B6C7E8A1C2D4E3F8A9B0C1D2E3F4A5B", "{0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B}",
                           "0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5", "0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5BC",
                           "0B6C7E8A-1C2D-4E3F-8A9B_0C1D2E3F4A5B", "0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5G",
                           " 0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5", "0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5 ",
                           "0B6C7E8-A1C2D-4E3F-8A9B-0C1D2E3F4A5B", "+B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B"})
    EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
}

/*
 * Checks the Foundation Unicode helpers and the ICU-backed Regex. Covered are grapheme cluster
 * boundaries, reading and writing UTF-8 code points with ill-formed bytes replaced, character
 * properties, lowercasing without context, canonical composition and equivalence, trimming, and
 * regular-expression search and replace. The last test compares the ASCII answers of three
 * property functions with ICU's own lookups for every code point below 0x80.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Unicode.h"

namespace Unicode = Foundation::Unicode;

namespace {

// Cuts the text at the returned boundaries, which the tests expect to start at 0 and end at the
// text's size. So n boundaries give n-1 clusters, and an empty text gives none.
std::vector<std::string> clusters(std::string_view text) {
  auto boundaries = Unicode::graphemeClusterBoundaries(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
    out.emplace_back(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
  return out;
}

std::string lowercase(std::string_view text) {
  std::string out;
  // nextCodePoint advances position itself, so the loop has no increment, and each code point is
  // lowercased on its own.
  for (std::size_t position = 0; position < text.size();) Unicode::appendLowercase(out, Unicode::nextCodePoint(text, position));
  return out;
}

}  // namespace

TEST(Unicode, SegmentsExtendedGraphemeClusters) {
  using Clusters = std::vector<std::string>;
  EXPECT_EQ(clusters(""), Clusters{});
  // CR LF forms one cluster, but LF CR forms two.
  EXPECT_EQ(clusters("a\r\nb\n\r"), (Clusters{"a", "\r\n", "b", "\n", "\r"}));
  EXPECT_EQ(clusters("e\u0301x"), (Clusters{"e\u0301", "x"}));
  // Two regional indicators form one flag, and a skin-tone modifier joins the thumb before it.
  EXPECT_EQ(clusters("\U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD"), (Clusters{"\U0001F1E9\U0001F1EA", "\U0001F44D\U0001F3FD"}));
  EXPECT_EQ(clusters("\u1100\u1161\u11a8!"), (Clusters{"\u1100\u1161\u11a8", "!"}));
  // An ill-formed byte stands as a one-byte cluster of its own.
  EXPECT_EQ(clusters("a\xff" "b"), (Clusters{"a", "\xff", "b"}));
  EXPECT_EQ(clusters("\u65e5\u00e9\r\n\u0416\u00ad\x01"), (Clusters{"\u65e5", "\u00e9", "\r\n", "\u0416", "\u00ad", "\x01"}));
  EXPECT_EQ(clusters("\u0915\u094d\u0937!"), (Clusters{"\u0915\u094d\u0937", "!"}));  // ICU joins the conjunct
  // A zero-width joiner extends the cluster before it, but it joins the next character only
  // between pictographs, as the emoji case after it shows.
  EXPECT_EQ(clusters("\u00e9\u200d\u00e9"), (Clusters{"\u00e9\u200d", "\u00e9"}));
  EXPECT_EQ(clusters("x\U0001F468\u200d\U0001F469"), (Clusters{"x", "\U0001F468\u200d\U0001F469"}));
}

TEST(Unicode, ReadsCodePointsAndReplacesIllFormedBytes) {
  // The last two bytes begin a three-byte sequence and stop short, so they yield one replacement
  // character and consume the rest of the text.
  std::string text = "a\u00e9\U0001F600\xe2\x82";
  std::size_t position = 0;
  EXPECT_EQ(Unicode::nextCodePoint(text, position), U'a');
  EXPECT_EQ(Unicode::nextCodePoint(text, position), U'\u00e9');
  EXPECT_EQ(Unicode::nextCodePoint(text, position), U'\U0001F600');
  EXPECT_EQ(Unicode::nextCodePoint(text, position), Unicode::kReplacementCharacter);
  EXPECT_EQ(position, text.size());
  std::string out;
  Unicode::appendUtf8(out, U'\U0001F600');
  // The surrogate comes out as the replacement character's UTF-8 bytes.
  Unicode::appendUtf8(out, 0xD800);  // a surrogate has no UTF-8 form
  EXPECT_EQ(out, "\U0001F600\uFFFD");
}

TEST(Unicode, Properties) {
  for (char32_t c : {U'a', U'\u00e9', U'\u65e5', U'\u0391', U'\u2160'}) EXPECT_TRUE(Unicode::isAlphabetic(c)) << int(c);
  for (char32_t c : {U'1', U'_', U'\'', U'-', U'\u0301', U' '}) EXPECT_FALSE(Unicode::isAlphabetic(c)) << int(c);
  // Numeric type covers fractions, superscripts, another script's digit, a Roman numeral and a CJK
  // numeral, not only decimal digits.
  for (char32_t c : {U'7', U'\u00bd', U'\u00b2', U'\u0663', U'\u2160', U'\u4e07'}) EXPECT_TRUE(Unicode::hasNumericType(c)) << int(c);
  for (char32_t c : {U'a', U'_', U'\u00b7'}) EXPECT_FALSE(Unicode::hasNumericType(c)) << int(c);
  for (char32_t c : {U' ', U'\t', U'\n', U'\u000b', U'\u0085', U'\u00a0', U'\u2028', U'\u3000'})
    EXPECT_TRUE(Unicode::isWhiteSpace(c)) << int(c);
  // Zero-width space and the Mongolian vowel separator are not white space.
  for (char32_t c : {U'a', U'\u200b', U'\u180e'}) EXPECT_FALSE(Unicode::isWhiteSpace(c)) << int(c);
  for (char32_t c : {U' ', U'\u00a0', U'\u2003', U'\u3000'}) EXPECT_TRUE(Unicode::isSpaceSeparator(c)) << int(c);
  // Space separators exclude tab, the line ends and the line and paragraph separators, even though
  // all of these are white space.
  for (char32_t c : {U'\t', U'\n', U'\u2028', U'\u2029'}) EXPECT_FALSE(Unicode::isSpaceSeparator(c)) << int(c);
}

TEST(Unicode, LowercasesEachCodePointWithoutContext) {
  EXPECT_EQ(lowercase("ABC xyz 09"), "abc xyz 09");
  EXPECT_EQ(lowercase("\u0130"), "i\u0307");                // full mapping, not Turkish
  EXPECT_EQ(lowercase("I"), "i");                           // no Turkish dotless i
  EXPECT_EQ(lowercase("\u039f\u03a3"), "\u03bf\u03c3");     // no final-sigma context
  EXPECT_EQ(lowercase("\u00c9\u1e9e\u0410"), "\u00e9\u00df\u0430");
}

TEST(Unicode, CanonicalEquivalence) {
  EXPECT_EQ(Unicode::nfc("e\u0301"), "\u00e9");
  EXPECT_EQ(Unicode::nfc("\u212b"), "\u00c5");  // the Angstrom sign is a singleton decomposition
  EXPECT_TRUE(Unicode::canonicallyEquivalent("caf\u00e9", "cafe\u0301"));
  EXPECT_TRUE(Unicode::canonicallyEquivalent("q\u0323\u0307", "q\u0307\u0323"));  // mark order
  // The fi ligature matches fi only under compatibility, and a difference of case is not
  // canonical.
  EXPECT_FALSE(Unicode::canonicallyEquivalent("\ufb01", "fi"));                     // compatibility only
  EXPECT_FALSE(Unicode::canonicallyEquivalent("Caf\u00e9", "caf\u00e9"));
}

TEST(Unicode, TrimsByCodePoint) {
  EXPECT_EQ(Unicode::trimmed("\u00a0 a b\u3000\t", Unicode::isWhiteSpace), "a b");
  EXPECT_EQ(Unicode::trimmed(" \n ", Unicode::isWhiteSpace), "");
  EXPECT_EQ(Unicode::trimmed("", Unicode::isWhiteSpace), "");
}

TEST(Regex, SearchesAndReplacesInIcuSyntax) {
  auto tag = Foundation::Regex::compile(R"(^</?tag(\s+id="[^"]*")?\s*>$)");
  ASSERT_TRUE(tag);
  EXPECT_TRUE(tag->search("<tag id=\"\u00e9\">"));
  EXPECT_TRUE(tag->search("</tag>\n"));  // "$" also matches before a final line end
  EXPECT_FALSE(tag->search("<TAG>"));
  auto breaks = Foundation::Regex::compile("[\\r\\n]+");
  // Each run of CR and LF characters becomes a single space.
  EXPECT_EQ(breaks->replaceAll("\r\na\n\n\u00e9\r", " "), " a \u00e9 ");
  auto word = Foundation::Regex::compile("(\\w+)@", {.caseInsensitive = true});
  // $1 in the replacement inserts the first group, and case-insensitive matching does not change
  // the captured text.
  EXPECT_EQ(word->replaceAll("ab@ CD@", "<$1>"), "<ab> <CD>");
  EXPECT_TRUE(Foundation::Regex::compile("X", {.caseInsensitive = true})->search("x"));
  std::string error;
  EXPECT_FALSE(Foundation::Regex::compile("(", {}, &error).has_value());
  // A compile error leaves the optional empty and fills the error text with ICU's error name.
  EXPECT_NE(error.find("U_REGEX"), std::string::npos) << error;
}

TEST(Unicode, AsciiAnswersMatchTheProperties) {
  // All 128 ASCII code points are compared, so any ASCII shortcut in the helpers must give ICU's
  // answer.
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(Unicode::isAlphabetic(c), static_cast<bool>(u_isUAlphabetic(static_cast<UChar32>(c)))) << int(c);
    EXPECT_EQ(Unicode::hasNumericType(c), u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) << int(c);
    EXPECT_EQ(Unicode::isWhiteSpace(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c)))) << int(c);
  }
}

/*
 * Checks the two prompt cleaners. normalize drops only lines holding nothing but an exact
 * lowercase pasted_content open or close tag (with optional white space and at most one
 * double-quoted id), treats CR, CRLF and LF alike as line ends, and trims outer Unicode white
 * space and line separators while keeping inner indentation and blank lines. normalizeDictation
 * only trims and unifies line ends, leaving tags in place.
 */
#include <gtest/gtest.h>

#include "ClaudeCodeCore/KORVENClaudePrompt.h"

using KORVENClaudePrompt::normalize;
using KORVENClaudePrompt::normalizeDictation;

TEST(ClaudePromptNormalize, DropsOnlyExactTagLines) {
  struct Case {
    const char* name;
    std::string prompt;
    std::string expected;
  } cases[] = {
      {"tags go, inner indentation stays", "  hi\r\n<pasted_content id=\"7\">\r\n  body  \n</pasted_content>\n\n",
       "hi\n  body"},
      {"only tag lines", "<pasted_content>\n</pasted_content>", ""},
      {"empty", "", ""},
      {"indented tags, spaces before >", "\t<pasted_content>\n  <pasted_content   id=\"a b\"  >\nx\n </pasted_content> \t",
       "x"},
      {"other case stays", "<Pasted_Content>\nx", "<Pasted_Content>\nx"},
      {"single quotes stay", "<pasted_content id='x'>\nx", "<pasted_content id='x'>\nx"},
      {"tag sharing its line stays", "<pasted_content>hello", "<pasted_content>hello"},
      {"two attributes stay", "<pasted_content id=\"1\" id=\"2\">", "<pasted_content id=\"1\" id=\"2\">"},
      {"no space before id stays", "<pasted_contentid=\"1\">", "<pasted_contentid=\"1\">"},
      {"lone CR is a line end", "a\r<pasted_content>\rb", "a\nb"},
      {"no-break space trimmed around a tag", "\u00a0<pasted_content>\u3000\nb", "b"},
      {"inner blank lines kept", "a\n\n\nb", "a\n\n\nb"},
      {"outer white space and newlines trimmed", "\u2028 \u0085a b\u2029\u000b", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize(c.prompt), c.expected) << c.name;
}

TEST(ClaudePromptNormalizeDictation, TrimsAndNormalizesLineEndsOnly) {
  EXPECT_EQ(normalizeDictation(" Fix   it,  now! \n"), "Fix   it,  now!");
  // Worked case: the leading CRLF is trimmed, each lone CR between a and b becomes one LF, giving
  // "a\n\nb", and the trailing CRLF is trimmed.
  EXPECT_EQ(normalizeDictation("\r\na\r\rb\r\n"), "a\n\nb");
  EXPECT_EQ(normalizeDictation("<pasted_content>\nx"), "<pasted_content>\nx");
  EXPECT_EQ(normalizeDictation(" \t\n "), "");
}

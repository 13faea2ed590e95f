// Hostile templates end with a TemplateError instead of running away: endless recursion, loops of
// billions of iterations, output and values that grow without bound, sources that nest too deeply.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"

namespace Templates {
namespace {

// Builds the deeply nested sources for the compile-limit test by plain concatenation; for example,
// 5000 copies of "(" give an expression nested 5000 levels deep. A count of zero or less gives an
// empty string.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct LimitCase {
  const char* name;
  std::string source;
};

// Each source, run to the end, would recurse forever, run about ten billion loop steps or build a
// value or output too large to hold. The test only asks that rendering ends in a TemplateError,
// whichever limit trips first. billionsOfIterations nests two loops of 100000 steps each, while
// rangeBeyondSandbox asks for one range far larger than that.
const LimitCase kRenderLimits[] = {
    {"endlessRecursion", "{% macro f() %}{{ f() }}{% endmacro %}{{ f() }}"},
    {"billionsOfIterations", "{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}{% endfor %}"},
    {"rangeBeyondSandbox", "{% for i in range(1000000000) %}{% endfor %}"},
    {"recursionWithLoops", "{% macro f() %}{% for i in range(100000) %}{{ f() }}{% endfor %}{% endmacro %}{{ f() }}"},
    {"doublingString", "{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s + ns.s %}{% endfor %}"},
    {"repeatedString", "{{ 'x' * 1000000000 }}"},
    {"repeatedList", "{{ ([1] * 100000000)|length }}"},
    // Found by the fuzzer: joins over the characters of ever longer strings ran out of memory.
    {"iteratedLongString", "{{ ('x' * 2000000)|join(',')|length }}"},
    {"hugeOutput", "{% for i in range(100000) %}{{ 'y' * 1000 }}{% endfor %}"},
    {"deeplyNestedValues", "{% set ns = namespace(l=[]) %}{% for i in range(100000) %}{% set ns.l = [ns.l] %}{% endfor %}"},
};

class StopsAtLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(StopsAtLimit, WithTemplateError) {
  const auto compiled = ChatTemplate::compile(GetParam().source);
  // The context is an empty object because none of the sources read a variable.
  EXPECT_THROW(compiled.render(Foundation::JsonValue(Foundation::JsonValue::Object{})), TemplateError);
}

// The generator turns each case's name into the test name, so the names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Limits, StopsAtLimit, testing::ValuesIn(kRenderLimits),
                         [](const testing::TestParamInfo<LimitCase>& testInfo) { return std::string(testInfo.param.name); });

// Each source nests a single construct 5000 deep: parentheses, unclosed if tags, or unary minus.
// Compile must refuse it with a TemplateError before any render is attempted.
TEST(Limits, DeeplyNestedSourceFailsToCompile) {
  EXPECT_THROW(ChatTemplate::compile("{{ " + repeated("(", 5000) + "1" + repeated(")", 5000) + " }}"), TemplateError);
  EXPECT_THROW(ChatTemplate::compile(repeated("{% if true %}", 5000)), TemplateError);
  EXPECT_THROW(ChatTemplate::compile("{{ " + repeated("-", 5000) + "1 }}"), TemplateError);
}

// A namespace that holds itself must print "{...}" when it meets itself again, as Python's repr
// does, instead of recursing. The list form checks that the same marker appears through an
// enclosing container.
TEST(Limits, SelfReferringNamespacePrintsLikePython) {
  const auto compiled = ChatTemplate::compile("{% set ns = namespace(a=1) %}{% set ns.me = ns %}{{ ns }}|{{ [ns] }}");
  EXPECT_EQ(compiled.render(Foundation::JsonValue(Foundation::JsonValue::Object{})),
            "<Namespace {'a': 1, 'me': <Namespace {...}>}>|[<Namespace {'a': 1, 'me': <Namespace {...}>}>]");
}

}  // namespace
}  // namespace Templates

// Table-driven checks of the language's semantics that the real templates in the fixtures do not
// reach. Every expected text was produced by the reference renderer (jinja2 in the sandboxed,
// immutable setup with trim_blocks and lstrip_blocks) from the same template and variables.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"

namespace Templates {
namespace {

// The moment the reference used for strftime_now: 2025-07-10 12:00:00 local time.
std::time_t referenceMoment() {
  // The moment is built field by field rather than parsed. tm_mon counts from zero, so 6 is July,
  // and tm_year counts from 1900. Minutes and seconds stay zero from the value-initialisation.
  std::tm local{};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 6;
  local.tm_mday = 10;
  local.tm_hour = 12;
  // A value of -1 lets mktime decide whether daylight saving applies on that date. The result is
  // therefore 12:00 wall-clock time in whatever zone the tests run.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Compiles and renders in one call, so a compile error is thrown out of this helper as a
// TemplateError, and gtest reports it as a failure of the calling test. The context defaults to an
// empty object.
std::string render(const std::string& source, const std::string& contextJson = "{}") {
  const auto context = Foundation::JsonValue::parse(contextJson);
  EXPECT_TRUE(context.has_value()) << contextJson;
  RenderOptions options;
  // A fixed now makes the strftime_now cases (strftimeNow, strftimeHasNoZone) give the same text
  // on any day.
  options.now = referenceMoment();
  return ChatTemplate::compile(source).render(*context, options);
}

// Names the generated tests after the case.
struct CaseName {
  // The functor is generic over the TestParamInfo type, so one functor names both the RenderCase
  // and the SourceCase suites. Each parameter type needs a name field that converts to
  // std::string.
  template <typename Info>
  std::string operator()(const Info& testInfo) const {
    // The const char* name becomes the test's suffix, as in
    // Semantics/RendersAsReference.Output/printsPythonLiterals.
    return testInfo.param.name;
  }
};

// A case holds the template source, the variables as JSON text and the exact text the reference
// produced. These are C++ literals, so the template's own escapes are doubled. In reprOfStrings,
// the literal '\\n' reaches the template as backslash-n, which the template turns into a newline,
// and the expected repr spells it back as backslash-n.
struct RenderCase {
  const char* name;
  const char* source;
  const char* context;
  const char* expected;
};

// Worked values: in integerArithmetic, 7 // -2 floors -3.5 to -4, and -7 % 3 takes the sign of the
// divisor, giving 2. In loopVariables, the first item 'a' gives index 1, index0 0, revindex 3,
// revindex0 2, True, False, length 3, an empty previtem, nextitem b and cycle o, which is
// "1032TrueFalse3bo". In roundAsPython, halves go to even: 2.5 becomes 2.0 and both 15 and 25
// round to 20. forLoopScope prints 12 twice, then 1, because a set inside a for loop does not leak
// out of it.
const RenderCase kRenderCases[] = {
    {"printsPythonLiterals", "{{ true }} {{ none }} {{ [1, 'a', none, true, {'k': 1.5}] }} {{ (1,) }} {{ () }}",
     "{}",
     "True None [1, 'a', None, True, {'k': 1.5}] (1,) ()"},
    {"printsFloatsAsPython", "{{ 1.0 }} {{ 1e20 }} {{ 1/3 }} {{ 1e16 }} {{ 1e15 }} {{ 0.0001 }} {{ 0.00001 }} {{ -0.0 }} {{ 2.5e-10 }}",
     "{}",
     "1.0 1e+20 0.3333333333333333 1e+16 1000000000000000.0 0.0001 1e-05 -0.0 2.5e-10"},
    {"integerArithmetic", "{{ 7 // -2 }} {{ -7 % 3 }} {{ 7 / 2 }} {{ 2 ** 10 }} {{ 4 / 2 }} {{ 3 * 'ab' }} {{ true + 1 }}",
     "{}",
     "-4 2 3.5 1024 2.0 ababab 2"},
    {"reprOfStrings", "{{ ['it\\'s', \"q\\\"\", '\\n\\x01é\\u00a0', 'back\\\\slash'] }}",
     "{}",
     "[\"it's\", 'q\"', '\\n\\x01é\\xa0', 'back\\\\slash']"},
    {"emptyStringIsNotFalse", "{{ '' != false }} {{ 1 == 1.0 }} {{ 1 == true }} {{ none == none }} {{ [1, 2] == [1, 2] }}",
     "{}",
     "True True True True True"},
    {"undefinedPrintsEmpty", "[{{ missing }}][{{ missing|default('d') }}][{{ missing is defined }}][{{ missing|length }}][{{ missing ~ 'x' }}]",
     "{}",
     "[][d][False][0][x]"},
    {"stringMethods", "{{ '  a b  '.strip() }}|{{ 'xxhixx'.strip('x') }}|{{ '\\n\\nhi'.lstrip('\\n') }}|{{ 'a,b,,c'.split(',') }}|{{ ' a  b '.split() }}|{{ 'a b c'.split(' ', 1) }}|{{ 'aaa'.replace('a', 'b', 2) }}|{{ 'Hello'.startswith('He') }}{{ 'Hello'.endswith(('x', 'lo')) }}|{{ 'hello world'.title() }}|{{ 'ab'.upper() }}{{ 'AB'.lower() }}",
     "{}",
     "a b|hi|hi|['a', 'b', '', 'c']|['a', 'b']|['a', 'b c']|bba|TrueTrue|Hello World|ABab"},
    {"unicodeStrings", "{{ 'héllo'|length }} {{ 'héllo'[1] }} {{ 'héllo'[::-1] }} {{ 'été'|upper }} {{ 'straße'|upper }}",
     "{}",
     "5 é olléh ÉTÉ STRASSE"},
    {"slices", "{{ [1, 2, 3, 4, 5][1:3] }} {{ [1, 2, 3, 4, 5][::2] }} {{ [1, 2, 3, 4, 5][-2:] }} {{ [1, 2, 3][::-1] }} {{ 'abcdef'[4:1:-1] }} {{ [1,2,3][5:] }}",
     "{}",
     "[2, 3] [1, 3, 5] [4, 5] [3, 2, 1] edc []"},
    {"dictMethods", "{% set d = {'b': 1, 'a': 2} %}{{ d.get('a') }} {{ d.get('z', 'no') }} {{ d.get('z') }} {{ d.keys()|list }} {{ d.values()|list }} {{ d.items()|list }}{% for k, v in d.items() %} {{ k }}={{ v }}{% endfor %}",
     "{}",
     "2 no None ['b', 'a'] [1, 2] [('b', 1), ('a', 2)] b=1 a=2"},
    {"dictMethodBeatsKeyOnAttribute", "{% set d = {'items': 5} %}{{ d['items'] }} {{ d.items is defined }} {{ d.items()|list }}",
     "{}",
     "5 True [('items', 5)]"},
    {"loopVariables", "{% for x in 'abc' %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.revindex0 }}{{ loop.first }}{{ loop.last }}{{ loop.length }}{{ loop.previtem }}{{ loop.nextitem }}{{ loop.cycle('o', 'e') }};{% endfor %}",
     "{}",
     "1032TrueFalse3bo;2121FalseFalse3ace;3210FalseTrue3bo;"},
    {"loopFilterAndElse", "{% for x in [1, 2, 3, 4] if x is even %}{{ x }}{{ loop.length }}{% endfor %}|{% for x in [] %}no{% else %}empty{% endfor %}",
     "{}",
     "2242|empty"},
    {"loopControls", "{% for x in range(10) %}{% if x == 2 %}{% continue %}{% endif %}{% if x == 5 %}{% break %}{% endif %}{{ x }}{% endfor %}",
     "{}",
     "0134"},
    {"forLoopScope", "{% set x = 1 %}{% for i in range(2) %}{{ x }}{% set x = x + 1 %}{{ x }}{% endfor %}{{ x }}",
     "{}",
     "12121"},
    {"ifDoesNotScope", "{% if true %}{% set y = 5 %}{% endif %}{{ y }}",
     "{}",
     "5"},
    {"namespaceAssignment", "{% set ns = namespace(n=0, found=false) %}{% for i in range(3) %}{% set ns.n = ns.n + i %}{% endfor %}{{ ns.n }} {{ ns.found }}",
     "{}",
     "3 False"},
    {"tupleUnpacking", "{% for a, b in [[1, 2], [3, 4]] %}{{ a + b }}{% endfor %}{% set x, y = 'ab' %}{{ y }}{{ x }}",
     "{}",
     "37ba"},
    {"blockSet", "{% set text | upper %}hello {{ name }}{% endset %}[{{ text }}]{% set raw %}  x {% endset %}[{{ raw }}]",
     "{\"name\": \"bob\"}",
     "[HELLO BOB][  x ]"},
    {"macros", "{% macro greet(name, greeting='Hi') %}{{ greeting }}, {{ name }}!{% endmacro %}{{ greet('Ann') }} {{ greet('Bo', greeting='Yo') }} {{ greet(name='Cy') }}",
     "{}",
     "Hi, Ann! Yo, Bo! Hi, Cy!"},
    {"macroSeesLaterTopLevel", "{% macro m() %}{{ v }}{% endmacro %}{% set v = 2 %}{{ m() }}",
     "{}",
     "2"},
    {"callBlock", "{% macro box() %}[{{ caller() }}]{% endmacro %}{% call box() %}inside{% endcall %}",
     "{}",
     "[inside]"},
    {"filterBlock", "{% filter upper %}abc{{ 'd' }}{% endfilter %}",
     "{}",
     "ABCD"},
    {"generationBlock", "{% generation %}gen {{ 1 }}{% endgeneration %}",
     "{}",
     "gen 1"},
    {"inlineIf", "{{ 'y' if true else 'n' }}{{ 'y' if false else 'n' }}[{{ 'y' if false }}]",
     "{}",
     "yn[]"},
    {"tojsonFormatting", "{{ {'b': [1, 2.0, none, true], 'a': 'é\"\\n\\u0001/'}|tojson }}|{{ {'a': [1, {}], 'b': []}|tojson(indent=2) }}|{{ {'b': 1, 'a': 2}|tojson(sort_keys=true) }}|{{ 'x'|tojson(separators=(',', ':')) }}",
     "{}",
     "{\"b\": [1, 2.0, null, true], \"a\": \"é\\\"\\n\\u0001/\"}|{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}|{\"a\": 2, \"b\": 1}|\"x\""},
    {"tojsonOfInputKeepsOrder", "{{ args|tojson }}",
     "{\"args\": {\"z\": 1, \"a\": [1.5, 2], \"u\": \"ü中\"}}",
     "{\"z\": 1, \"a\": [1.5, 2], \"u\": \"ü中\"}"},
    {"filtersOnLists", "{{ [3, 1, 2]|sort }} {{ ['b', 'A', 'c']|sort }} {{ [3, 1, 2]|sort(reverse=true) }} {{ [1, 2, 1, 3]|unique|list }} {{ ['a', 'A']|unique|list }} {{ [1, 2]|first }}{{ [1, 2]|last }} {{ [1, 2, 3]|join('-') }} {{ [1, 2, 3]|sum }} {{ [1, 5, 3]|max }}{{ [4, 2]|min }} {{ [1, 2]|reverse|list }}",
     "{}",
     "[1, 2, 3] ['A', 'b', 'c'] [3, 2, 1] [1, 2, 3] ['a'] 12 1-2-3 6 52 [2, 1]"},
    {"selectAndMap", "{{ msgs|selectattr('role', 'equalto', 'user')|map(attribute='content')|join(',') }}|{{ msgs|rejectattr('role', 'eq', 'user')|list|length }}|{{ [1, 2, 3, 4]|select('odd')|list }}|{{ [1, 0, 2]|reject|list }}|{{ ['a', 'b']|map('upper')|list }}|{{ msgs|selectattr('extra')|list }}",
     "{\"msgs\": [{\"role\": \"user\", \"content\": \"a\"}, {\"role\": \"bot\", \"content\": \"b\"}, {\"role\": \"user\", \"content\": \"c\", \"extra\": 1}]}",
     "a,c|1|[1, 3]|[0]|['A', 'B']|[{'role': 'user', 'content': 'c', 'extra': 1}]"},
    {"stringFilters", "{{ '  x  '|trim }}|{{ 'xhix'|trim('x') }}|{{ 'hello world'|capitalize }}|{{ 'hello world'|title }}|{{ 'aXa'|replace('a', 'b') }}|{{ 42|string }}|{{ none|string }}|{{ 'a\\nb'|indent(2) }}|{{ 'a\\nb'|indent(2, true) }}|{{ '<&>'|e }}",
     "{}",
     "x|hi|Hello world|Hello World|bXb|42|None|a\n  b|  a\n  b|&lt;&amp;&gt;"},
    {"numberFilters", "{{ '42'|int }} {{ '4.7'|int }} {{ 'x'|int }} {{ 'x'|int(7) }} {{ 3.9|int }} {{ '2.5'|float }} {{ 'x'|float }} {{ 2.5|round }} {{ 3.5|round }} {{ 2.567|round(2) }} {{ -3|abs }} {{ 7|float }}",
     "{}",
     "42 4 0 7 3 2.5 0.0 2.0 4.0 2.57 3 7.0"},
    {"titleFilterSplitsOnSpacesAndBrackets", "{{ \"they're bill's (fine)-ok\"|title }}|{{ \"they're\".title() }}|{{ 'a1b2'.title() }}",
     "{}",
     "They're Bill's (Fine)-Ok|They'Re|A1B2"},
    {"roundAsPython", "{{ 2.675|round(2) }} {{ 7|round }} {{ 15|round(-1) }} {{ 25|round(-1) }} {{ 2.5|round }} {{ 1.25|round(1, 'floor') }} {{ 1.21|round(1, 'ceil') }}",
     "{}",
     "2.67 7 20 20 2.0 1.2 1.3"},
    {"moreTextFilters", "{{ 'one two, three'|wordcount }}|{{ 'ab'|center(7) }}|{{ 'hello big world'|truncate(9) }}|{{ 'hello big world'|truncate(9, true) }}|{{ 'short'|truncate(3, leeway=0) }}",
     "{}",
     "3|   ab  |hello...|hello ...|..."},
    {"attrFilterSkipsDictKeys", "{{ {'content': 'c'}|attr('content') is defined }}{{ namespace(a=1)|attr('a') }}",
     "{}",
     "False1"},
    {"nestedLoopDepthIsOne", "{% for x in [1] %}{% for y in [1] %}{{ loop.depth }}{{ loop.depth0 }}{% endfor %}{% endfor %}",
     "{}",
     "10"},
    {"strftimeHasNoZone", "[{{ strftime_now('%Y %Z%z') }}]",
     "{}",
     "[2025 ]"},
    {"filtersOverDictsStringsAndUndefined", "{{ missing|select|list }}{{ {'a': 1}|map('upper')|list }}{{ 'aba'|reject('equalto', 'a')|list }}{{ {'b': 1, 'a': 2}|sort }}{{ 'bab'|unique|list }}{{ {'x': 1}|join }}{{ 'ab'|sum(start='') if false else 1 }}{{ ', '.join({'k': 1}) }}",
     "{}",
     "[]['A']['b']['a', 'b']['b', 'a']x1k"},
    {"itemsAndDictsort", "{% for k, v in {'b': 1, 'a': 2}|items %}{{ k }}{{ v }}{% endfor %} {{ {'b': 1, 'a': 2}|dictsort }} {{ missing|items|list }}",
     "{}",
     "b1a2 [('a', 2), ('b', 1)] []"},
    {"testsOnKinds", "{{ 1 is number }}{{ true is number }}{{ 1 is integer }}{{ true is integer }}{{ 1.0 is float }}{{ 'a' is string }}{{ {} is mapping }}{{ [] is iterable }}{{ 'a' is iterable }}{{ 1 is iterable }}{{ [] is sequence }}{{ none is none }}{{ false is false }}{{ 0 is false }}{{ true is true }}{{ true is boolean }}{{ 3 is odd }}{{ 4 is even }}{{ 9 is divisibleby 3 }}{{ 'a' is in 'abc' }}{{ none is sameas none }}{{ 'ab' is lower }}{{ 'AB' is upper }}",
     "{}",
     "TrueTrueTrueFalseTrueTrueTrueTrueTrueFalseTrueTrueTrueFalseTrueTrueTrueTrueTrueTrueTrueTrueTrue"},
    {"membership", "{{ 'a' in 'cat' }} {{ 2 in [1, 2] }} {{ 'k' in {'k': 1} }} {{ 'z' not in {'k': 1} }} {{ 'x' in missing }}",
     "{}",
     "True True True True False"},
    {"comparisonChains", "{{ 1 < 2 < 3 }} {{ 1 < 3 < 2 }} {{ 'a' < 'b' }} {{ [1, 2] < [1, 3] }} {{ 2 >= 2.0 }}",
     "{}",
     "True False True True True"},
    {"booleanOperatorsReturnOperands", "{{ 0 or 'x' }} {{ 'a' and 'b' }} {{ '' and 'b' }}|{{ none or [] }} {{ not 0 }}",
     "{}",
     "x b |[] True"},
    {"stringConcatenation", "{{ 'a' ~ 1 ~ none ~ true }} {{ 'a' + 'b' }} {{ [1] + [2] }}",
     "{}",
     "a1NoneTrue ab [1, 2]"},
    {"whitespaceControl", "a  {%- if true -%}  b  {%- endif -%}  c\n{{- ' d ' -}}\ne",
     "{}",
     "abc d e"},
    {"trimAndLstripBlocks", "<ul>\n  {% for x in [1, 2] %}\n  <li>{{ x }}</li>\n  {% endfor %}\n</ul>\n",
     "{}",
     "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>"},
    {"plusDisablesLstrip", "  {%+ if true %}x{% endif %}\n  {# c #}\ny",
     "{}",
     "  xy"},
    {"rawKeepsNewlineAfterOpening", "  {% raw %}\nx\n  {% endraw %}\n  b|{% raw -%} x {%- endraw %}",
     "{}",
     "\nx\n  b|x"},
    {"commentsAndRaw", "a{# comment #}b{% raw %}{{ not parsed }}{% endraw %}c",
     "{}",
     "ab{{ not parsed }}c"},
    {"trailingNewlineDropped", "line\n",
     "{}",
     "line"},
    {"crlfNormalised", "a\r\nb\rc",
     "{}",
     "a\nb\nc"},
    {"stringEscapes", "{{ 'tab\\there' }}|{{ \"\\u00e9\\x41\\101\" }}|{{ 'a' 'b' }}|{{ '\\d' }}",
     "{}",
     "tab\there|éAA|ab|\\d"},
    {"numberLiterals", "{{ 1_000 }} {{ 0x1F }} {{ 0b101 }} {{ 0o17 }} {{ 1.5e3 }} {{ 2E-2 }}",
     "{}",
     "1000 31 5 15 1500.0 0.02"},
    {"trueFalseNoneSpellings", "{{ True }}{{ TRUE is defined }}{{ False }}{{ None }}{{ none is none }}",
     "{}",
     "TrueFalseFalseNoneTrue"},
    {"nestedAttributeAndIndex", "{{ msgs[0].content }} {{ msgs[-1]['role'] }} {{ msgs.0.role }} {{ msgs[5] is defined }} {{ msgs[0].nope is defined }}",
     "{\"msgs\": [{\"role\": \"user\", \"content\": \"a\"}, {\"role\": \"bot\"}]}",
     "a bot user False False"},
    {"withBlock", "{% with a = 1, b = 2 %}{{ a + b }}{% endwith %}[{{ a }}]",
     "{}",
     "3[]"},
    {"strftimeNow", "{{ strftime_now('%d %B %Y') }} {{ strftime_now('%Y-%m-%d %H:%M') }} {{ strftime_now('%-d %b') }}",
     "{}",
     "10 July 2025 2025-07-10 12:00 10 Jul"},
    {"percentFormatting", "{{ '%s is %d' % ('x', 3) }} {{ '%s!'|format('hi') }} {{ '100%%' % () }}",
     "{}",
     "x is 3 hi! 100%"},
    {"joinerAndRange", "{% set j = joiner('/') %}{% for x in range(3) %}{{ j() }}{{ x }}{% endfor %} {{ range(1, 10, 3)|list }} {{ range(5, 0, -2)|list }}",
     "{}",
     "0/1/2 [1, 4, 7] [5, 3, 1]"},
    {"listMethodsThatReadOnly", "{{ [1, 2, 2].count(2) }} {{ [1, 2].index(2) }}",
     "{}",
     "2 1"},
    {"dictLiteralAndNesting", "{{ {'a': {'b': [1, {'c': none}]}} }} {{ {'a': {'b': 1}}['a']['b'] }}",
     "{}",
     "{'a': {'b': [1, {'c': None}]}} 1"},
    {"recursiveMacro", "{% macro count(n) %}{{ n }}{% if n > 0 %}{{ count(n - 1) }}{% endif %}{% endmacro %}{{ count(3) }}",
     "{}",
     "3210"},
    {"callerWithArguments", "{% macro m() %}{{ caller(1) }}{{ caller(2) }}{% endmacro %}{% call(x) m() %}[{{ x }}]{% endcall %}",
     "{}",
     "[1][2]"},
    {"varargsAndKwargs", "{% macro m(a) %}{{ a }}{{ varargs }}{{ kwargs }}{% endmacro %}{{ m(1, 2, 3, x=4) }}",
     "{}",
     "1(2, 3){'x': 4}"},
};

// The fixture only fixes the parameter type; each table row becomes one generated test.
class RendersAsReference : public testing::TestWithParam<RenderCase> {};

// The comparison is byte for byte, so the dropped trailing newline, whitespace control and
// Python's repr spacing all count. The source is printed on a mismatch because the case name alone
// does not show it.
TEST_P(RendersAsReference, Output) {
  const auto& c = GetParam();
  EXPECT_EQ(render(c.source, c.context), c.expected) << c.source;
}

// CaseName turns each row's name field into the generated test's name.
INSTANTIATE_TEST_SUITE_P(Semantics, RendersAsReference, testing::ValuesIn(kRenderCases),
                         CaseName());

// A case holds only a source, because these cases check that an error occurs, not what its text
// says.
struct SourceCase {
  const char* name;
  const char* source;
};

// Templates that parse but whose rendering the reference ends with an error.
const SourceCase kRenderErrors[] = {
    {"undefinedAttribute", "{{ x.y }}"},  // UndefinedError: 'x' is undefined
    {"undefinedInArithmetic", "{{ x + 1 }}"},  // UndefinedError: 'x' is undefined
    {"stringPlusDict", "{{ 'a' + {} }}"},  // TypeError: can only concatenate str (not "dict") to str
    {"stringPlusNone", "{{ 'a' + none }}"},  // TypeError: can only concatenate str (not "NoneType") to str
    {"intPlusString", "{{ 1 + 'a' }}"},  // TypeError: unsupported operand type(s) for +: 'int' and 'str'
    {"inNone", "{{ 'a' in none }}"},  // TypeError: argument of type 'NoneType' is not iterable
    {"iterateNone", "{% for x in none %}{% endfor %}"},  // TypeError: 'NoneType' object is not iterable
    {"raiseException", "{{ raise_exception('boom') }}"},  // TemplateError: boom
    {"listAppendRefused", "{% set l = [] %}{{ l.append(1) }}"},  // SecurityError: access to attribute 'append' of 'list' object is unsafe.
    {"dictUpdateRefused", "{% set d = {} %}{{ d.update({'a': 1}) }}"},  // SecurityError: access to attribute 'update' of 'dict' object is unsafe.
    {"divisionByZero", "{{ 1 / 0 }}"},  // ZeroDivisionError: division by zero
    {"compareStringAndInt", "{{ 'a' < 1 }}"},  // TypeError: '<' not supported between instances of 'str' and 'int'
    {"callingNonCallable", "{{ 'a'() }}"},  // TypeError: 'str' object is not callable
    {"unpackMismatch", "{% for a, b in [[1, 2, 3]] %}{% endfor %}"},  // ValueError: too many values to unpack (expected 2)
    {"rangeTooBig", "{{ range(200000)|length }}"},  // OverflowError: Range too big. The sandbox blocks ranges larger than MAX_RANGE (100000).
    {"tojsonOfUndefined", "{{ x|tojson }}"},  // TypeError: Object of type Undefined is not JSON serializable
    {"namespaceAttributeOnNonNamespace", "{% set d = {} %}{% set d.a = 1 %}"},  // TemplateRuntimeError: cannot assign attribute on non-namespace object
    {"undefinedMethodCall", "{{ x.strip() }}"},  // UndefinedError: 'x' is undefined
    {"sliceStepZero", "{{ [1][::0] }}"},  // ValueError: slice step cannot be zero
    {"lengthOfNone", "{{ none|length }}"},  // TypeError: object of type 'NoneType' has no len()
    {"tooManyMacroArguments", "{% macro m(a) %}{{ a }}{% endmacro %}{{ m(1, 2) }}"},  // TypeError: macro 'm' takes not more than 1 argument(s)
    {"unknownMacroKeyword", "{% macro m(a) %}{{ a }}{% endmacro %}{{ m(b=2) }}"},  // TypeError: macro 'm' takes no keyword argument 'b'
    {"callerForMacroWithoutCaller", "{% macro m(a) %}{{ a }}{% endmacro %}{% call m(1) %}x{% endcall %}"},  // TypeError: macro 'm' was invoked with two values for the special caller argument. This is 
    {"missingMacroArgumentUsed", "{% macro m(a) %}{{ a.b }}{% endmacro %}{{ m() }}"},  // UndefinedError: parameter 'a' was not provided
};

// The fixture for sources that compile but must fail when rendered.
class FailsWhileRendering : public testing::TestWithParam<SourceCase> {};

// Compile runs outside EXPECT_THROW, so a source that fails to compile is reported as an uncaught
// exception instead of passing. Any TemplateError is accepted, whichever error class the reference
// raised (UndefinedError, TypeError, SecurityError and so on).
TEST_P(FailsWhileRendering, ThrowsTemplateError) {
  const auto compiled = ChatTemplate::compile(GetParam().source);
  // With an empty object as context, every name the sources read, such as x, is undefined, and
  // several cases rely on that.
  EXPECT_THROW(compiled.render(Foundation::JsonValue(Foundation::JsonValue::Object{})), TemplateError);
}

// The render-error cases are named by CaseName, the same as the render cases.
INSTANTIATE_TEST_SUITE_P(Semantics, FailsWhileRendering, testing::ValuesIn(kRenderErrors),
                         CaseName());

// Templates the reference refuses to compile.
const SourceCase kSyntaxErrors[] = {
    {"unclosedTag", "{% if x %}"},
    {"unknownTag", "{% frobnicate %}"},
    {"unknownFilter", "{{ x|nosuchfilter }}"},
    {"unknownTest", "{{ x is nosuchtest }}"},
    {"unclosedExpression", "{{ x "},
    {"badOperator", "{{ x $ y }}"},
    {"unbalancedBracket", "{{ [1, 2 }}"},
    {"endforWithoutFor", "{% endfor %}"},
    {"unterminatedString", "{{ 'abc }}"},
    {"unterminatedComment", "{# abc"},
    {"breakOutsideLoop", "{% break %}"},
    {"rawOpeningWithPlus", "{% raw +%}x{% endraw %}"},
};

// The fixture for sources that must not compile at all.
class FailsToCompile : public testing::TestWithParam<SourceCase> {};

TEST_P(FailsToCompile, ReportsLineAndColumn) {
  try {
    // The result is discarded: reaching the next line means compile accepted a source it should
    // have refused.
    ChatTemplate::compile(GetParam().source);
    // FAIL returns from the test body rather than throwing, so the catch below never sees this
    // path.
    FAIL() << "compiled: " << GetParam().source;
  } catch (const TemplateError& error) {
    // rfind starting at position 0 can only match at the start of the string. It returns 0 when
    // the message begins with the prefix and npos otherwise.
    EXPECT_EQ(std::string(error.what()).rfind("line 1, column ", 0), 0u) << error.what();
  }
}

// The syntax-error cases are also named by CaseName.
INSTANTIATE_TEST_SUITE_P(Semantics, FailsToCompile, testing::ValuesIn(kSyntaxErrors),
                         CaseName());

}  // namespace
}  // namespace Templates

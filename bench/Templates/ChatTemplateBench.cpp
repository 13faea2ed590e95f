// Rendering the Qwen3 chat template for a system and a user message, as the tokenizer does for
// every refine request (compiled once, rendered per request). The peer is the reference renderer,
// Python's jinja2 in the same sandboxed setup, timed in a python3 child process in the same run
// (its median per render is reported as that benchmark's time); it is skipped without python3.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"
#include "tests/Support/Files.h"
#include "tests/Support/SharedFixtures.h"

namespace {

const std::string kTemplatePath = (TestSupport::sharedFixturesDirectory() / "templates" / "qwen3.jinja").string();

const char* const kContext = R"({
  "messages": [
    {"role": "system", "content": "You are a helpful assistant."},
    {"role": "user", "content": "Hello! What can you do?"}
  ],
  "tools": null, "documents": null, "add_generation_prompt": true,
  "eos_token": "<|im_end|>", "enable_thinking": false
})";

std::string readTemplate() { return TestSupport::readFileIfPresent(kTemplatePath).value_or(""); }

const Foundation::JsonValue& context() {
  static const Foundation::JsonValue parsed = *Foundation::JsonValue::parse(kContext);
  return parsed;
}

Templates::RenderOptions fixedMoment() {
  Templates::RenderOptions options;
  options.now = 1752148800;  // 2025-07-10T12:00:00Z
  return options;
}

void BM_RenderQwen3SystemUser(benchmark::State& state) {
  const auto compiled = Templates::ChatTemplate::compile(readTemplate());
  const auto options = fixedMoment();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = compiled.render(context(), options);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderQwen3SystemUser)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_CompileQwen3(benchmark::State& state) {
  const std::string source = readTemplate();
  for (auto _ : state) {
    auto compiled = Templates::ChatTemplate::compile(source);
    benchmark::DoNotOptimize(&compiled);
  }
}
BENCHMARK(BM_CompileQwen3)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The reference renderer's median seconds per render of the same template and variables, or a
// negative number when python3 with jinja2 is not available.
double jinja2MedianSeconds() {
  static const double seconds = [] {
    const std::string script = std::string(R"PY(
import json, statistics, sys, timeit
from datetime import datetime
try:
    import jinja2
    from jinja2.ext import loopcontrols
    from jinja2.sandbox import ImmutableSandboxedEnvironment
except ImportError:
    print(-1); sys.exit(0)
def raise_exception(message):
    raise jinja2.exceptions.TemplateError(message)
def tojson(x, ensure_ascii=False, indent=None, separators=None, sort_keys=False):
    return json.dumps(x, ensure_ascii=ensure_ascii, indent=indent, separators=separators, sort_keys=sort_keys)
env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True, extensions=[loopcontrols])
env.filters["tojson"] = tojson
env.globals["raise_exception"] = raise_exception
env.globals["strftime_now"] = lambda f: datetime.now().strftime(f)
template = env.from_string(open(sys.argv[1], encoding="utf-8").read())
context = json.loads(sys.argv[2])
number = 200
runs = timeit.repeat(lambda: template.render(**context), number=number, repeat=9)
print(statistics.median(runs) / number)
)PY");
    const std::string command = "python3 -c '" + script + "' '" + kTemplatePath + "' '" + std::string(kContext) + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return -1.0;
    std::array<char, 64> buffer{};
    if (!std::fgets(buffer.data(), buffer.size(), pipe.get())) return -1.0;
    return std::atof(buffer.data());
  }();
  return seconds;
}

void BM_Jinja2RenderQwen3SystemUser(benchmark::State& state) {
  const double seconds = jinja2MedianSeconds();
  if (seconds <= 0) {
    state.SkipWithError("python3 with jinja2 is not available");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}
BENCHMARK(BM_Jinja2RenderQwen3SystemUser)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1);

}  // namespace

// Compiles the input as a template and renders it with a fixed conversation. Anything may fail
// with TemplateError; nothing may crash, leak, hang or run past the limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/ChatTemplate.h"

namespace {

const Foundation::JsonValue& context() {
  static const Foundation::JsonValue parsed = *Foundation::JsonValue::parse(R"({
    "messages": [
      {"role": "system", "content": "Be brief."},
      {"role": "user", "content": "Hi <think>x</think> \u00e9\u4e2d"},
      {"role": "assistant", "content": "", "tool_calls": [
        {"type": "function", "function": {"name": "get", "arguments": {"q": [1, 2.5, null, true]}}}]},
      {"role": "tool", "content": "{\"ok\": 1}"}
    ],
    "tools": [{"type": "function", "function": {"name": "get", "description": "d",
      "parameters": {"type": "object", "properties": {"q": {"type": "array", "items": {"type": "number"}}}}}}],
    "documents": null, "add_generation_prompt": true,
    "bos_token": "<s>", "eos_token": "</s>", "enable_thinking": false
  })");
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  try {
    const auto compiled = Templates::ChatTemplate::compile(source);
    Templates::RenderOptions options;
    options.now = 1752148800;
    compiled.render(context(), options);
  } catch (const Templates::TemplateError&) {
  }
  return 0;
}

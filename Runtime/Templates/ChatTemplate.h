// ChatTemplate: a model folder's chat template (Jinja source), compiled once and rendered with a
// conversation's variables, byte for byte as the reference renderer (Python's jinja2 in the
// sandboxed, immutable setup that chat templates are written for) renders it.
// A compiled template is immutable: render() may run on several threads at once.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {

namespace Ast {
struct Template;
}

struct RenderOptions {
  std::optional<std::time_t> now;  // strftime_now's moment; default: the clock
};

class ChatTemplate {
 public:
  // Throws TemplateError ("line L, column C: ...") when the source does not parse.
  static ChatTemplate compile(std::string_view source);

  // `context` is a JSON object of the template's variables (messages, tools, add_generation_prompt,
  // bos_token, ...). Throws TemplateError when the template raises, misuses a value or breaks a limit.
  std::string render(const Foundation::JsonValue& context, const RenderOptions& options = {}) const;

 private:
  explicit ChatTemplate(std::shared_ptr<const Ast::Template> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const Ast::Template> tree_;
};

}  // namespace Templates

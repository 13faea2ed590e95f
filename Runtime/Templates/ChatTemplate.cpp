/*
 * Compiles a chat template source once into a shared, immutable syntax tree, and renders that tree
 * against a JSON object converted into template values.
 */
#include "Runtime/Templates/ChatTemplate.h"

#include "Runtime/Templates/Detail/Ast.h"
#include "Runtime/Templates/Detail/Parser.h"
#include "Runtime/Templates/Detail/Renderer.h"

namespace Templates {

ChatTemplate ChatTemplate::compile(std::string_view source) {
  return ChatTemplate(std::make_shared<const Ast::Template>(parseTemplate(source)));
}

std::string ChatTemplate::render(const Foundation::JsonValue& context, const RenderOptions& options) const {
  if (!context.isObject()) throw TemplateError("the context of a template must be a JSON object");
  const Value variables = Value::fromJson(context);
  // When no moment is given, the clock is read again at each render call.
  return renderTemplate(*tree_, variables, options.now.value_or(std::time(nullptr)));
}

}  // namespace Templates

// Internal to Runtime/Templates: Parser turns the lexer's tokens into the syntax tree, with the
// reference language's grammar and operator precedence. Pure function: any thread.
#pragma once

#include <string_view>

#include "Runtime/Templates/Detail/Ast.h"

namespace Templates {

// Throws TemplateError ("line L, column C: ...") for a template that does not parse.
Ast::Template parseTemplate(std::string_view source);

}  // namespace Templates

// Internal to Runtime/Templates: Renderer walks a parsed template with a context of variables and
// writes the output, with the reference language's scoping (for loops, macros and with blocks have
// their own variables; if does not) and the limits on loop iterations, call depth and output size.
// One call renders once; the tree is only read, so renderings of one tree may run on several
// threads at once.
#pragma once

#include <ctime>
#include <string>

#include "Runtime/Templates/Detail/Ast.h"
#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

// `context` is a dict of the template's variables. Throws TemplateError.
std::string renderTemplate(const Ast::Template& tree, const Value& context, std::time_t now);

}  // namespace Templates

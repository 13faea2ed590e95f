// TemplateError: the one failure type of the template engine. A template that does not parse, a
// raise_exception() call, a type error while rendering and a broken limit all end up as one of these.
// Plain exception type: any thread.
#pragma once

#include <stdexcept>

namespace Templates {

class TemplateError : public std::runtime_error {
  using runtime_error::runtime_error;
};

}  // namespace Templates

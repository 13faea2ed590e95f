// Internal to Runtime/Templates: Lexer splits template source into data text and the tokens inside
// {{ }} and {% %} tags, with the whitespace rules of the reference setup: newlines normalised to
// "\n", one trailing newline dropped, trim_blocks (the newline after a block or comment tag goes),
// lstrip_blocks (spaces and tabs before a block or comment tag on its own line go), and the "-"/"+"
// markers that strip or keep whitespace beside a tag. Comments vanish; {% raw %} bodies come out as
// data. Pure function: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Templates {

enum class TokenType { Data, VariableBegin, VariableEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Operator, End };

struct Token {
  TokenType type;
  std::string text;  // data text, name, decoded string literal, number or operator
  int line = 1;
  int column = 1;
};

// Throws TemplateError ("line L, column C: ...") for source that cannot be split into tokens.
std::vector<Token> tokenize(std::string_view source);

}  // namespace Templates

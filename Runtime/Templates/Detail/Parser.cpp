/*
 * Turns a template's source into an Ast::Template by recursive descent over the token vector from
 * tokenize. parseBody collects text, print and block statements until a tag named by its caller
 * appears, leaving that name current for the caller's finishBlock. Expressions descend from
 * conditionals through or, and, not, comparisons, + and -, ~, the multiplicative operators, ** and
 * unary signs to postfix accesses, filters and tests. A Depth guard bounds the recursion,
 * loopDepth_ gates break and continue, and macroBodies_ collects special-name reads for macros and
 * call blocks. Every error is a TemplateError prefixed with the current token's line and column.
 */
#include "Runtime/Templates/Detail/Parser.h"

#include <charconv>
#include <cstdlib>
#include <initializer_list>

#include "Runtime/Templates/Detail/Filters.h"
#include "Runtime/Templates/Detail/Lexer.h"
#include "Runtime/Templates/Detail/Limits.h"
#include "Runtime/Templates/Detail/Tests.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

using namespace Ast;

// Holds the token vector, a cursor into it and three pieces of nesting state; run parses the whole
// stream.
class Parser {
 public:
  // peek and advance clamp at the last token, so once the cursor reaches it, that token is
  // returned again on every call.
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // With no end names, parseBody returns only at the End token, so every block tag at the top
  // level is parsed as a statement.
  Template run() {
    Template result;
    result.body = parseBody({});
    if (current().type != TokenType::End) fail("unexpected '" + current().text + "'");
    return result;
  }

 private:
  // Nesting guard for the recursive descent.
  class Depth {
   public:
    // RAII guard: each Depth raises depth_ for the rest of its scope and throws once the count
    // exceeds kMaxParseDepth. parseBody, parseExpression, parseNot and parseUnary take one, which
    // bounds the C++ stack for input such as deeply nested parentheses.
    explicit Depth(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > Limits::kMaxParseDepth) parser_.fail("template nests too deeply");
    }
    ~Depth() { --parser_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    Parser& parser_;
  };

  const Token& current() const { return tokens_[index_]; }
  const Token& peek(std::size_t ahead = 1) const { return tokens_[std::min(index_ + ahead, tokens_.size() - 1)]; }
  // Returns the token the cursor was on and moves past it, except on the last token.
  const Token& advance() { return tokens_[index_ < tokens_.size() - 1 ? index_++ : index_]; }

  // The reported position is the current token's, so parseInteger steps the cursor back before
  // failing in order to point at the literal.
  [[noreturn]] void fail(const std::string& message) const {
    const auto& token = current();
    throw TemplateError("line " + std::to_string(token.line) + ", column " + std::to_string(token.column) + ": " + message);
  }

  // Structural tokens are named in words and others are quoted, as in "expected ')', got end of
  // print statement".
  static std::string describe(const Token& token) {
    switch (token.type) {
      case TokenType::End: return "end of template";
      case TokenType::VariableEnd: return "end of print statement";
      case TokenType::BlockEnd: return "end of statement block";
      case TokenType::Data: return "template data";
      default: return "'" + token.text + "'";
    }
  }

  bool isOperator(std::string_view op) const { return current().type == TokenType::Operator && current().text == op; }
  bool isName(std::string_view name) const { return current().type == TokenType::Name && current().text == name; }
  bool skipOperator(std::string_view op) {
    if (!isOperator(op)) return false;
    advance();
    return true;
  }
  bool skipName(std::string_view name) {
    if (!isName(name)) return false;
    advance();
    return true;
  }
  // Consumes the operator or fails.
  void expectOperator(std::string_view op) {
    if (!skipOperator(op)) fail("expected '" + std::string(op) + "', got " + describe(current()));
  }
  // Fails without consuming; on success consumes the token.
  void expect(TokenType type, std::string_view what) {
    if (current().type != type) fail("expected " + std::string(what) + ", got " + describe(current()));
    advance();
  }
  std::string expectName() {
    if (current().type != TokenType::Name) fail("expected a name, got " + describe(current()));
    return advance().text;
  }

  // A node's line is the current token's, so the order of make and advance decides which line a
  // node records.
  ExprPtr make(ExprKind kind) const { return std::make_unique<Expr>(kind, current().line); }
  StmtPtr makeStmt(StmtKind kind) const { return std::make_unique<Stmt>(kind, current().line); }

  // ---- statements

  // Parses statements until a block tag whose name is one of `endNames` (left unread, after "{%").
  Body parseBody(std::initializer_list<std::string_view> endNames) {
    Depth depth(*this);
    Body body;
    while (true) {
      const auto& token = current();
      if (token.type == TokenType::End) {
        // Only the first expected name is reported, so an if body cut short says expected 'elif'.
        if (endNames.size() != 0) fail("unexpected end of template, expected '" + std::string(*endNames.begin()) + "'");
        return body;
      }
      // Text between tags becomes a Text statement as it is.
      if (token.type == TokenType::Data) {
        auto stmt = makeStmt(StmtKind::Text);
        stmt->text = advance().text;
        body.push_back(std::move(stmt));
      } else if (token.type == TokenType::VariableBegin) {
        advance();
        auto stmt = makeStmt(StmtKind::Output);
        // explicitParentheses is true here, so an empty "{{ }}" parses as an empty tuple instead
        // of failing.
        stmt->expr = parseTuple(true, false);
        expect(TokenType::VariableEnd, "end of print statement");
        body.push_back(std::move(stmt));
      } else if (token.type == TokenType::BlockBegin) {
        // peek looks past "{%" at the tag name without consuming anything.
        const auto& name = peek();
        if (name.type == TokenType::Name) {
          for (auto end : endNames) {
            if (name.text == end) {
              // Consumes only the "{%", so the end name is left current for the caller's skipName
              // or finishBlock.
              advance();
              return body;
            }
          }
        }
        // Any other tag, including an end tag that does not match, goes to parseStatement with its
        // name current, where an unmatched end tag fails as an unknown tag.
        advance();
        body.push_back(parseStatement());
      } else {
        fail("unexpected " + describe(token));
      }
    }
  }

  // After the body: reads the end name (already current) and the block end.
  void finishBlock(std::string_view endName) {
    if (!skipName(endName)) fail("expected '" + std::string(endName) + "'");
    expect(TokenType::BlockEnd, "end of statement block");
  }

  // Each statement parser is entered with its keyword current and consumes it itself.
  StmtPtr parseStatement() {
    if (current().type != TokenType::Name) fail("tag name expected");
    const std::string keyword = current().text;
    if (keyword == "if") return parseIf();
    if (keyword == "for") return parseFor();
    if (keyword == "set") return parseSet();
    if (keyword == "macro") return parseMacro();
    if (keyword == "call") return parseCallBlock();
    if (keyword == "filter") return parseFilterBlock();
    if (keyword == "with") return parseWith();
    if (keyword == "generation") return parseGeneration();
    if (keyword == "break" || keyword == "continue") {
      // break and continue are checked at parse time. loopDepth_ is reset inside macro and call
      // bodies, so a loop outside a macro does not count there.
      if (loopDepth_ == 0) fail("'" + keyword + "' outside of a loop");
      auto stmt = makeStmt(keyword == "break" ? StmtKind::Break : StmtKind::Continue);
      advance();
      expect(TokenType::BlockEnd, "end of statement block");
      return stmt;
    }
    fail("Encountered unknown tag '" + keyword + "'.");
  }

  // Branches are (condition, body) pairs in source order, with a null condition for the else
  // branch. parseBody returns with the elif, else or endif name current, which decides the next
  // step.
  StmtPtr parseIf() {
    auto stmt = makeStmt(StmtKind::If);
    advance();
    while (true) {
      auto condition = parseTuple(false, false);
      expect(TokenType::BlockEnd, "end of statement block");
      auto body = parseBody({"elif", "else", "endif"});
      stmt->branches.emplace_back(std::move(condition), std::move(body));
      if (skipName("elif")) continue;
      if (skipName("else")) {
        expect(TokenType::BlockEnd, "end of statement block");
        // After else only endif can close the body, so an elif that follows else is reported as an
        // unknown tag.
        stmt->branches.emplace_back(nullptr, parseBody({"endif"}));
      }
      finishBlock("endif");
      return stmt;
    }
  }

  StmtPtr parseFor() {
    auto stmt = makeStmt(StmtKind::For);
    advance();
    // Loop targets may be names or tuples of them but not "ns.attr".
    stmt->target = parseTargets(false);
    if (!skipName("in")) fail("expected 'in', got " + describe(current()));
    // The iterable is parsed without conditionals, so a following "if" is read as the loop's
    // filter. "recursive" ends the tuple so that it can be refused by name.
    stmt->expr = parseTuple(false, true, {"recursive"});
    if (skipName("if")) stmt->condition = parseExpression();
    if (isName("recursive")) fail("recursive loops are not supported");
    expect(TokenType::BlockEnd, "end of statement block");
    // Only the main body counts as inside this loop; the else body is parsed outside it.
    ++loopDepth_;
    stmt->body = parseBody({"endfor", "else"});
    --loopDepth_;
    if (skipName("else")) {
      expect(TokenType::BlockEnd, "end of statement block");
      stmt->elseBody = parseBody({"endfor"});
    }
    finishBlock("endfor");
    return stmt;
  }

  // Assignment targets: a name, "ns.attr" (when allowed), or a tuple of them.
  Target parseTargets(bool allowNamespace) {
    std::vector<Target> items;
    bool sawComma = false;
    while (true) {
      Target item;
      // A parenthesised group nests, so "(a, b), c" gives a two-item unpack whose first item is
      // itself an unpack.
      if (skipOperator("(")) {
        item = parseTargets(false);
        expectOperator(")");
      } else {
        item.name = expectName();
        // "ns.attr" is taken only when a name follows the dot; otherwise the dot is left for the
        // caller.
        if (allowNamespace && isOperator(".") && peek().type == TokenType::Name) {
          advance();
          item.attribute = advance().text;
        }
      }
      items.push_back(std::move(item));
      if (!isOperator(",")) break;
      advance();
      sawComma = true;
      // A trailing comma is allowed: "a, in" ends the list with a one-item unpack.
      if (isName("in") || isOperator("=") || isOperator(")") || isOperator("|") || current().type == TokenType::BlockEnd) break;
    }
    // Without a comma the single target is returned itself, so "(a)" means a.
    if (!sawComma) return std::move(items[0]);
    for (const auto& item : items)
      if (!item.attribute.empty()) fail("can't unpack into a namespace attribute");
    Target result;
    result.unpack = std::move(items);
    return result;
  }

  // "set x = expr" gives a Set statement. "set x" without "=" gives a SetBlock that reads an
  // optional filter chain and a body up to endset; that form refuses an unpack target.
  StmtPtr parseSet() {
    // The line is taken at the "set" keyword, before advance moves on.
    const int line = current().line;
    advance();
    Target target = parseTargets(true);
    if (skipOperator("=")) {
      auto stmt = std::make_unique<Stmt>(StmtKind::Set, line);
      stmt->target = std::move(target);
      stmt->expr = parseTuple(false, false);
      expect(TokenType::BlockEnd, "end of statement block");
      return stmt;
    }
    if (!target.unpack.empty()) fail("expected '='");
    auto stmt = std::make_unique<Stmt>(StmtKind::SetBlock, line);
    stmt->target = std::move(target);
    stmt->filters = parseFilterChain(false);
    expect(TokenType::BlockEnd, "end of statement block");
    stmt->body = parseBody({"endset"});
    finishBlock("endset");
    return stmt;
  }

  // A trailing comma is allowed. Once one parameter has a default, every later one needs one, so
  // "(a=1, b)" fails.
  std::vector<MacroParameter> parseParameters() {
    std::vector<MacroParameter> parameters;
    expectOperator("(");
    while (!isOperator(")")) {
      if (!parameters.empty()) expectOperator(",");
      if (isOperator(")")) break;
      MacroParameter parameter;
      parameter.name = expectName();
      if (skipOperator("=")) {
        parameter.defaultValue = parseExpression();
      } else if (!parameters.empty() && parameters.back().defaultValue) {
        fail("non-default argument follows default argument");
      }
      parameters.push_back(std::move(parameter));
    }
    expectOperator(")");
    return parameters;
  }

  StmtPtr parseMacro() {
    auto stmt = makeStmt(StmtKind::Macro);
    advance();
    // The macro's name is stored in the statement's text field.
    stmt->text = expectName();
    stmt->parameters = parseParameters();
    expect(TokenType::BlockEnd, "end of statement block");
    stmt->body = parseScopedBody(*stmt, "endmacro");
    finishBlock("endmacro");
    return stmt;
  }

  // The body of a macro or call block `stmt`: break/continue of an enclosing loop cannot reach
  // it, and the special names it reads are noted on `stmt`.
  Body parseScopedBody(Stmt& stmt, std::string_view endName) {
    // loopDepth_ is saved, zeroed for the body and restored afterwards. The statement is pushed on
    // macroBodies_ so that parsePrimary flags varargs, kwargs and caller reads on the innermost
    // one.
    const int savedLoops = loopDepth_;
    loopDepth_ = 0;
    macroBodies_.push_back(&stmt);
    Body body = parseBody({endName});
    macroBodies_.pop_back();
    loopDepth_ = savedLoops;
    return body;
  }

  StmtPtr parseCallBlock() {
    auto stmt = makeStmt(StmtKind::CallBlock);
    advance();
    // An optional parameter list comes first, as in "call(item) render(items)"; the rest must
    // parse to a Call node at its top level.
    if (isOperator("(")) stmt->parameters = parseParameters();
    stmt->expr = parseExpression();
    if (stmt->expr->kind != ExprKind::Call) fail("expected call");
    expect(TokenType::BlockEnd, "end of statement block");
    stmt->body = parseScopedBody(*stmt, "endcall");
    finishBlock("endcall");
    return stmt;
  }

  // "name(args) | name2 ..." of a filter block, or "| name ..." of a block set.
  std::vector<FilterCall> parseFilterChain(bool firstWithoutPipe) {
    std::vector<FilterCall> filters;
    bool first = true;
    // firstWithoutPipe lets a filter block start directly with a name; after that each filter
    // needs a "|". Names are checked with isFilter here, so an unknown filter fails at parse time.
    while ((first && firstWithoutPipe) || skipOperator("|")) {
      first = false;
      FilterCall call;
      call.name = parseDottedName();
      if (!isFilter(call.name)) fail("No filter named '" + call.name + "'.");
      if (isOperator("(")) call.arguments = parseCallArguments();
      filters.push_back(std::move(call));
    }
    return filters;
  }

  // Joins dotted parts, so "a.b.c" becomes one name.
  std::string parseDottedName() {
    std::string name = expectName();
    while (isOperator(".") && peek().type == TokenType::Name) {
      advance();
      name += "." + advance().text;
    }
    return name;
  }

  StmtPtr parseFilterBlock() {
    auto stmt = makeStmt(StmtKind::FilterBlock);
    advance();
    stmt->filters = parseFilterChain(true);
    expect(TokenType::BlockEnd, "end of statement block");
    stmt->body = parseBody({"endfilter"});
    finishBlock("endfilter");
    return stmt;
  }

  // Reads zero or more comma-separated "target = expr" bindings up to the block end, which the
  // advance after the loop consumes.
  StmtPtr parseWith() {
    auto stmt = makeStmt(StmtKind::With);
    advance();
    while (current().type != TokenType::BlockEnd) {
      if (!stmt->bindings.empty()) expectOperator(",");
      Target target = parseTargets(false);
      expectOperator("=");
      stmt->bindings.emplace_back(std::move(target), parseExpression());
    }
    advance();
    stmt->body = parseBody({"endwith"});
    finishBlock("endwith");
    return stmt;
  }

  // {% generation %}: marks the assistant's part for the reference's masks; renders its body.
  StmtPtr parseGeneration() {
    // A With node with no bindings, so only its body is kept.
    auto stmt = makeStmt(StmtKind::With);
    advance();
    expect(TokenType::BlockEnd, "end of statement block");
    stmt->body = parseBody({"endgeneration"});
    finishBlock("endgeneration");
    return stmt;
  }

  // ---- expressions

  bool atTupleEnd(std::initializer_list<std::string_view> extraEnd) const {
    // A tuple ends at a closing tag, at the end of input, at a ")" or at one of the caller's extra
    // names.
    const auto type = current().type;
    if (type == TokenType::VariableEnd || type == TokenType::BlockEnd || type == TokenType::End) return true;
    if (isOperator(")")) return true;
    for (auto name : extraEnd)
      if (isName(name)) return true;
    return false;
  }

  // Comma-separated expressions; a tuple when there is a comma.
  ExprPtr parseTuple(bool explicitParentheses, bool withoutConditional, std::initializer_list<std::string_view> extraEnd = {}) {
    // explicitParentheses allows an empty tuple, as in "()". A trailing comma makes a one-item
    // tuple, so "a," gives (a,), while "a" alone returns the expression itself. withoutConditional
    // parses items with parseOr, so a trailing "if" stays unread.
    auto tuple = make(ExprKind::Tuple);
    bool isTuple = false;
    while (true) {
      if (!tuple->items.empty()) expectOperator(",");
      if (atTupleEnd(extraEnd)) break;
      if (withoutConditional) {
        tuple->items.push_back(parseOr());
      } else {
        tuple->items.push_back(parseExpression());
      }
      if (isOperator(",")) {
        isTuple = true;
      } else {
        break;
      }
    }
    if (!isTuple) {
      if (!tuple->items.empty()) return std::move(tuple->items[0]);
      if (!explicitParentheses) fail("Expected an expression, got " + describe(current()));
    }
    return tuple;
  }

  // "a if c else b" builds a Conditional with target a, left c and right b; without else, right
  // stays null. The loop lets a further "if" wrap the whole conditional again.
  ExprPtr parseExpression() {
    Depth depth(*this);
    auto expr = parseOr();
    while (isName("if")) {
      advance();
      auto conditional = make(ExprKind::Conditional);
      conditional->left = parseOr();
      if (skipName("else")) conditional->right = parseExpression();
      conditional->target = std::move(expr);
      expr = std::move(conditional);
    }
    return expr;
  }

  ExprPtr parseOr() { return parseLogical("or", ExprKind::Or, &Parser::parseAnd); }
  ExprPtr parseAnd() { return parseLogical("and", ExprKind::And, &Parser::parseNot); }

  // Left-associative chain of one boolean operator over operands parsed by `operand`.
  ExprPtr parseLogical(std::string_view keyword, ExprKind kind, ExprPtr (Parser::*operand)()) {
    // Left-associative: "a or b or c" becomes (a or b) or c.
    auto left = (this->*operand)();
    while (isName(keyword)) {
      auto node = make(kind);
      advance();
      node->left = std::move(left);
      node->right = (this->*operand)();
      left = std::move(node);
    }
    return left;
  }

  // Recursion handles "not not x", and the Depth guard bounds long chains of not.
  ExprPtr parseNot() {
    if (isName("not")) {
      Depth depth(*this);
      auto node = make(ExprKind::Not);
      advance();
      node->target = parseNot();
      return node;
    }
    return parseCompare();
  }

  // Chained comparisons stay in one node: "a < b <= c" gives target a and comparisons (Less, b)
  // and (LessEqual, c). Without any comparison, the first operand is returned and the node is
  // dropped.
  ExprPtr parseCompare() {
    auto first = parseSum();
    auto node = make(ExprKind::Compare);
    while (true) {
      CompareOp op;
      if (current().type == TokenType::Operator && (current().text == "==" || current().text == "!=" || current().text == "<" ||
                                                    current().text == "<=" || current().text == ">" || current().text == ">=")) {
        const auto& text = current().text;
        op = text == "==" ? CompareOp::Equal : text == "!=" ? CompareOp::NotEqual : text == "<" ? CompareOp::Less
           : text == "<=" ? CompareOp::LessEqual : text == ">" ? CompareOp::Greater : CompareOp::GreaterEqual;
        advance();
      } else if (isName("in")) {
        op = CompareOp::In;
        advance();
      } else if (isName("not") && peek().type == TokenType::Name && peek().text == "in") {
        op = CompareOp::NotIn;
        advance();
        advance();
      } else {
        break;
      }
      node->comparisons.emplace_back(op, parseSum());
    }
    if (node->comparisons.empty()) return first;
    node->target = std::move(first);
    return node;
  }

  ExprPtr binary(BinaryOp op, ExprPtr left, ExprPtr right) const {
    auto node = make(ExprKind::Binary);
    node->binaryOp = op;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }

  // "~" binds tighter than "+" and "-" because parseSum takes concatenations as operands, so "a +
  // b ~ c" is a + (b ~ c).
  ExprPtr parseSum() {
    auto left = parseConcat();
    while (isOperator("+") || isOperator("-")) {
      const auto op = advance().text == "+" ? BinaryOp::Add : BinaryOp::Subtract;
      left = binary(op, std::move(left), parseConcat());
    }
    return left;
  }

  // All operands of a "~" chain go into one flat Concat node.
  ExprPtr parseConcat() {
    auto first = parseProduct();
    if (!isOperator("~")) return first;
    auto node = make(ExprKind::Concat);
    node->items.push_back(std::move(first));
    while (skipOperator("~")) node->items.push_back(parseProduct());
    return node;
  }

  ExprPtr parseProduct() {
    auto left = parsePower();
    while (isOperator("*") || isOperator("/") || isOperator("//") || isOperator("%")) {
      const auto& text = advance().text;
      const auto op = text == "*" ? BinaryOp::Multiply : text == "/" ? BinaryOp::Divide : text == "//" ? BinaryOp::FloorDivide : BinaryOp::Modulo;
      left = binary(op, std::move(left), parsePower());
    }
    return left;
  }

  // "**" chains to the left: 2 ** 3 ** 2 is (2 ** 3) ** 2, which is 64. Its operands include unary
  // signs, so -2 ** 2 is (-2) ** 2, which is 4.
  ExprPtr parsePower() {
    auto left = parseUnary(true);
    while (skipOperator("**")) left = binary(BinaryOp::Power, std::move(left), parseUnary(true));
    return left;
  }

  // The sign's operand is parsed without filters, and the postfix and filter steps then apply to
  // the Negate or Plus node, so "-x|abs" filters -x.
  ExprPtr parseUnary(bool withFilters) {
    Depth depth(*this);
    ExprPtr node;
    if (isOperator("-") || isOperator("+")) {
      node = make(isOperator("-") ? ExprKind::Negate : ExprKind::Plus);
      advance();
      node->target = parseUnary(false);
    } else {
      node = parsePrimary();
    }
    node = parsePostfix(std::move(node));
    if (withFilters) node = parseFilters(std::move(node));
    return node;
  }

  ExprPtr parsePrimary() {
    const auto& token = current();
    switch (token.type) {
      case TokenType::Name: {
        const auto& name = token.text;
        auto node = make(ExprKind::Literal);
        // Both the lower-case and capitalised spellings of true, false and none are literals.
        if (name == "true" || name == "True") {
          node->constant = Value(true);
        } else if (name == "false" || name == "False") {
          node->constant = Value(false);
        } else if (name == "none" || name == "None") {
          node->constant = Value::none();
        } else {
          node = make(ExprKind::Name);
          node->name = name;
          // Inside a macro or call body, reads of varargs, kwargs and caller are recorded on the
          // innermost one.
          if (!macroBodies_.empty()) {
            Stmt& macro = *macroBodies_.back();
            macro.readsVarargs = macro.readsVarargs || name == "varargs";
            macro.readsKwargs = macro.readsKwargs || name == "kwargs";
            macro.readsCaller = macro.readsCaller || name == "caller";
          }
        }
        advance();
        return node;
      }
      case TokenType::String: {
        auto node = make(ExprKind::Literal);
        // Adjacent string literals join into one, so "a" "b" is "ab".
        std::string text;
        while (current().type == TokenType::String) text += advance().text;
        node->constant = Value(std::move(text));
        return node;
      }
      case TokenType::Integer: return parseInteger();
      case TokenType::Float: {
        auto node = make(ExprKind::Literal);
        // strtod converts the literal's text; its end pointer is null, so no end position is
        // checked.
        node->constant = Value(std::strtod(advance().text.c_str(), nullptr));
        return node;
      }
      case TokenType::Operator:
        if (token.text == "(") {
          advance();
          auto node = parseTuple(true, false);
          expectOperator(")");
          return node;
        }
        if (token.text == "[") return parseList();
        if (token.text == "{") return parseDict();
        break;
      default: break;
    }
    fail("unexpected " + describe(token));
  }

  ExprPtr parseInteger() {
    auto node = make(ExprKind::Literal);
    std::string text = advance().text;
    int base = 10;
    std::string_view digits = text;
    // A letter after a leading 0 selects the base, compared case-insensitively through | 0x20: x
    // is 16, o is 8 and any other letter is 2, so 0b101 is 5.
    if (text.size() > 1 && text[0] == '0' && std::isalpha(static_cast<unsigned char>(text[1]))) {
      base = (text[1] | 0x20) == 'x' ? 16 : (text[1] | 0x20) == 'o' ? 8 : 2;
      digits.remove_prefix(2);
    }
    std::string clean;
    // Underscores are dropped, so 1_000 reads as 1000.
    for (char c : digits)
      if (c != '_') clean += c;
    std::int64_t value = 0;
    const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value, base);
    // Failing, partial or empty conversions throw. Values above INT64_MAX fail, because a minus
    // sign is a separate unary operator here.
    if (result.ec != std::errc() || result.ptr != clean.data() + clean.size() || clean.empty()) {
      // Steps back onto the literal so that fail reports its position.
      index_--;
      fail("integer literal '" + text + "' is out of range or malformed");
    }
    node->constant = Value(value);
    return node;
  }

  ExprPtr parseList() {
    auto node = make(ExprKind::List);
    advance();
    // A trailing comma is allowed, as in [1, 2,].
    while (!isOperator("]")) {
      if (!node->items.empty()) expectOperator(",");
      if (isOperator("]")) break;
      node->items.push_back(parseExpression());
    }
    expectOperator("]");
    return node;
  }

  // Keys and values alternate in items, so {a: 1, b: 2} gives a, 1, b, 2.
  ExprPtr parseDict() {
    auto node = make(ExprKind::Dict);
    advance();
    while (!isOperator("}")) {
      if (!node->items.empty()) expectOperator(",");
      if (isOperator("}")) break;
      node->items.push_back(parseExpression());
      expectOperator(":");
      node->items.push_back(parseExpression());
    }
    expectOperator("}");
    return node;
  }

  // Applies attribute access, subscripts and calls left to right until none follows.
  ExprPtr parsePostfix(ExprPtr node) {
    while (true) {
      if (isOperator(".")) {
        advance();
        if (current().type == TokenType::Name) {
          auto attribute = make(ExprKind::Attribute);
          attribute->name = advance().text;
          attribute->target = std::move(node);
          node = std::move(attribute);
        } else if (current().type == TokenType::Integer) {
          auto subscript = make(ExprKind::Subscript);
          subscript->left = parseInteger();
          subscript->target = std::move(node);
          node = std::move(subscript);
        } else {
          fail("expected name or number");
        }
      } else if (isOperator("[")) {
        advance();
        auto subscript = make(ExprKind::Subscript);
        subscript->left = parseSubscriptKey();
        subscript->target = std::move(node);
        expectOperator("]");
        node = std::move(subscript);
      } else if (isOperator("(")) {
        auto call = make(ExprKind::Call);
        call->arguments = parseCallArguments();
        call->target = std::move(node);
        node = std::move(call);
      } else {
        return node;
      }
    }
  }

  // Comma-separated keys make a Tuple key, so x[1, 2] has the key (1, 2), and "x[]" gives an empty
  // Tuple.
  ExprPtr parseSubscriptKey() {
    std::vector<ExprPtr> keys;
    do {
      if (isOperator("]")) break;
      keys.push_back(parseSliceOrExpression());
    } while (skipOperator(","));
    if (keys.size() == 1) return std::move(keys[0]);
    auto tuple = make(ExprKind::Tuple);
    tuple->items = std::move(keys);
    return tuple;
  }

  // The Slice's target, left and right hold start, stop and step, each null when omitted: x[1:]
  // has only a start and x[::2] only a step.
  ExprPtr parseSliceOrExpression() {
    ExprPtr start;
    if (!isOperator(":")) {
      start = parseExpression();
      if (!isOperator(":")) return start;
    }
    auto slice = make(ExprKind::Slice);
    slice->target = std::move(start);
    advance();
    if (!isOperator("]") && !isOperator(",") && !isOperator(":")) slice->left = parseExpression();
    if (skipOperator(":")) {
      if (!isOperator("]") && !isOperator(",")) slice->right = parseExpression();
    }
    return slice;
  }

  Arguments parseCallArguments() {
    Arguments arguments;
    expectOperator("(");
    bool first = true;
    while (!isOperator(")")) {
      if (!first) expectOperator(",");
      first = false;
      if (isOperator(")")) break;
      if (isOperator("*") || isOperator("**")) fail("argument unpacking is not supported");
      // A name followed by "=" is a named argument. After the first named argument, positional
      // ones fail, and * or ** unpacking is refused.
      if (current().type == TokenType::Name && peek().type == TokenType::Operator && peek().text == "=") {
        std::string name = advance().text;
        advance();
        arguments.named.emplace_back(std::move(name), parseExpression());
      } else {
        if (!arguments.named.empty()) fail("positional argument follows keyword argument");
        arguments.positional.push_back(parseExpression());
      }
    }
    expectOperator(")");
    return arguments;
  }

  // Loops over "| filter", "is test" and call suffixes, each wrapping the node built so far.
  ExprPtr parseFilters(ExprPtr node) {
    while (true) {
      if (isOperator("|")) {
        advance();
        auto filter = make(ExprKind::Filter);
        filter->name = parseDottedName();
        if (!isFilter(filter->name)) fail("No filter named '" + filter->name + "'.");
        if (isOperator("(")) filter->arguments = parseCallArguments();
        filter->target = std::move(node);
        node = std::move(filter);
      } else if (isName("is")) {
        advance();
        auto test = make(ExprKind::Test);
        // "is not name" sets negated.
        test->negated = skipName("not");
        test->name = parseDottedName();
        if (!isTest(test->name)) fail("No test named '" + test->name + "'.");
        const auto type = current().type;
        // Without parentheses, a test takes one argument when a name, literal, list or dict
        // follows that is not else, or, or and, so "x is divisibleby 3" passes 3.
        if (isOperator("(")) {
          test->arguments = parseCallArguments();
        } else if ((type == TokenType::Name || type == TokenType::String || type == TokenType::Integer || type == TokenType::Float ||
                    isOperator("[") || isOperator("{")) &&
                   !isName("else") && !isName("or") && !isName("and")) {
          // A second "is" directly after a test name is refused.
          if (isName("is")) fail("You cannot chain multiple tests with is");
          test->arguments.positional.push_back(parsePostfix(parsePrimary()));
        }
        test->target = std::move(node);
        node = std::move(test);
      } else if (isOperator("(")) {
        auto call = make(ExprKind::Call);
        call->arguments = parseCallArguments();
        call->target = std::move(node);
        node = std::move(call);
      } else {
        return node;
      }
    }
  }

  std::vector<Token> tokens_;
  // Index in tokens_ of the current token.
  std::size_t index_ = 0;
  int depth_ = 0;
  // The number of for-bodies enclosing the current position within the current macro or call
  // scope, or within the top level.
  int loopDepth_ = 0;
  std::vector<Stmt*> macroBodies_;  // macros and call blocks being parsed, innermost last
};

}  // namespace

// Tokenises the whole source, then parses the tokens in one pass.
Ast::Template parseTemplate(std::string_view source) { return Parser(tokenize(source)).run(); }

}  // namespace Templates

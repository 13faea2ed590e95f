// Internal to Runtime/Templates: Ast, the tree a template parses into, expressions and statements.
// Built once by the parser and never changed afterwards, so one tree is read by any number of
// renderings on any threads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates::Ast {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
  Literal, Name, List, Tuple, Dict, Attribute, Subscript, Slice, Call, Filter, Test,
  Negate, Plus, Not, Binary, Compare, And, Or, Conditional, Concat
};

enum class BinaryOp { Add, Subtract, Multiply, Divide, FloorDivide, Modulo, Power };
enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, In, NotIn };

struct Arguments {
  std::vector<ExprPtr> positional;
  std::vector<std::pair<std::string, ExprPtr>> named;
};

struct Expr {
  Expr(ExprKind k, int l) : kind(k), line(l) {}
  ExprKind kind;
  int line;
  Value constant;                 // Literal
  std::string name;               // Name, Attribute, Filter, Test
  std::vector<ExprPtr> items;     // List, Tuple, Concat; Dict as key, value pairs
  ExprPtr target;                 // operand of Attribute, Subscript, Call, Filter, Test, unary ops
  ExprPtr left, right, third;     // Binary, And, Or; Subscript key; Slice bounds; Conditional
  Arguments arguments;            // Call, Filter, Test
  BinaryOp binaryOp = BinaryOp::Add;
  std::vector<std::pair<CompareOp, ExprPtr>> comparisons;  // Compare: target op1 e1 op2 e2 ...
  bool negated = false;           // Test: "is not"
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

enum class StmtKind { Text, Output, If, For, Set, SetBlock, Macro, CallBlock, FilterBlock, With, Break, Continue };

// Where a value goes: a name, a tuple of targets, or a namespace attribute (ns.attr).
struct Target {
  std::string name;
  std::string attribute;          // non-empty: name.attribute on a namespace
  std::vector<Target> unpack;     // non-empty: tuple unpacking
};

struct MacroParameter {
  std::string name;
  ExprPtr defaultValue;           // may be null
};

// A filter applied in a filter block or a block set: name and arguments.
struct FilterCall {
  std::string name;
  Arguments arguments;
};

struct Stmt {
  Stmt(StmtKind k, int l) : kind(k), line(l) {}
  StmtKind kind;
  int line;
  std::string text;                                  // Text; Macro name
  ExprPtr expr;                                      // Output, Set value, For iterable, CallBlock call
  std::vector<std::pair<ExprPtr, Body>> branches;    // If: condition (null for else) and body
  Target target;                                     // For, Set, SetBlock
  ExprPtr condition;                                 // For: "if" filter
  Body body;                                         // For, SetBlock, Macro, CallBlock, FilterBlock, With
  Body elseBody;                                     // For
  std::vector<MacroParameter> parameters;            // Macro, CallBlock (caller's parameters)
  // Macro, CallBlock: whether the body reads varargs, kwargs or caller; a call may pass extra
  // positional arguments, unknown keywords or a caller only when it does.
  bool readsVarargs = false;
  bool readsKwargs = false;
  bool readsCaller = false;
  std::vector<FilterCall> filters;                   // FilterBlock, SetBlock
  std::vector<std::pair<Target, ExprPtr>> bindings;  // With
};

struct Template {
  Body body;
};

}  // namespace Templates::Ast

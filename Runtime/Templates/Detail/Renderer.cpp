/*
 * Renders a parsed template tree into a string. A Renderer holds the current output buffer and the
 * current Scope, and Redirect swaps both for nested bodies and restores them on exit. Statements
 * run through execute, which returns a Flow so that break and continue travel up to the nearest
 * loop. Expressions run through eval, which resolves names in the scope chain, then the context
 * dict, then the globals. Macros copy the variables visible where they are defined into a closure
 * scope whose parent is the root, and TemplateError messages get the line of the last statement
 * started.
 */
#include "Runtime/Templates/Detail/Renderer.h"

#include <algorithm>

#include "Runtime/Templates/Detail/Access.h"
#include "Runtime/Templates/Detail/Filters.h"
#include "Runtime/Templates/Detail/Globals.h"
#include "Runtime/Templates/Detail/Limits.h"
#include "Runtime/Templates/Detail/Methods.h"
#include "Runtime/Templates/Detail/Operators.h"
#include "Runtime/Templates/Detail/Tests.h"
#include "Runtime/Templates/Detail/ValueText.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

using namespace Ast;

// The variables of one level of scope, looked up from the innermost level outwards.
struct Scope {
  // Not owned: the parent scope must outlive this one, which holds because every scope is a local
  // or a closure that lives below its parent.
  const Scope* parent = nullptr;
  // Searched linearly; entries keep insertion order.
  std::vector<std::pair<std::string, Value>> variables;

  const Value* findHere(std::string_view name) const {
    for (const auto& [key, value] : variables)
      if (key == name) return &value;
    return nullptr;
  }

  // Walks from this level outwards, so an inner name shadows the same name in any outer level.
  const Value* find(std::string_view name) const {
    for (const Scope* scope = this; scope; scope = scope->parent)
      if (const Value* found = scope->findHere(name)) return found;
    return nullptr;
  }

  // Only ever writes this level, so setting a name inside a loop or with body never changes the
  // outer variable of that name.
  void set(std::string_view name, Value value) {
    for (auto& [key, existing] : variables) {
      if (key == name) {
        existing = std::move(value);
        return;
      }
    }
    variables.emplace_back(std::string(name), std::move(value));
  }
};

// Break and Continue are returned by execute until executeFor consumes them.
enum class Flow { Normal, Break, Continue };

class Renderer {
 public:
  // context_ is kept by reference, so the context must outlive the renderer; renderTemplate's
  // temporary satisfies this.
  Renderer(const Value& context, std::time_t now) : context_(context) { globals_.now = now; }

  // Runs on every exit from renderTemplate, including when run throws, and empties each namespace
  // recorded in globals_.
  ~Renderer() {
    for (auto& ns : globals_.namespaces) ns->attributes.entries.clear();
  }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The Flow of the top-level body is ignored, so a Break or Continue reaching the top simply ends
  // the remaining statements.
  std::string run(const Template& tree) {
    std::string output;
    out_ = &output;
    scope_ = &root_;
    try {
      execute(tree.body);
    } catch (const RaisedByTemplate& raised) {
      // Errors raised by the template itself pass through without a line suffix.
      throw TemplateError(raised.what());
    } catch (const TemplateError& error) {
      throw TemplateError(std::string(error.what()) + " (line " + std::to_string(line_) + ")");
    }
    return output;
  }

 private:
  // Swaps in another output buffer and scope for a nested body (macro call, block set, filter block).
  class Redirect {
   public:
    // Saves the current buffer and scope before replacing them, and the destructor puts them back
    // even when the nested body throws.
    Redirect(Renderer& renderer, std::string* out, Scope* scope) : renderer_(renderer), out_(renderer.out_), scope_(renderer.scope_) {
      renderer.out_ = out;
      renderer.scope_ = scope;
    }
    ~Redirect() {
      renderer_.out_ = out_;
      renderer_.scope_ = scope_;
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

   private:
    Renderer& renderer_;
    std::string* out_;
    Scope* scope_;
  };

  void write(std::string_view text) {
    out_->append(text);
    // The size limit is checked after every append, so output is capped as it grows.
    checkStringSize(out_->size());
  }

  // ---- statements

  Flow execute(const Body& body) {
    for (const auto& stmt : body) {
      const Flow flow = execute(*stmt);
      if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
  }

  Flow execute(const Stmt& stmt) {
    // Set first so any error raised while running this statement reports its line.
    line_ = stmt.line;
    switch (stmt.kind) {
      case StmtKind::Text: write(stmt.text); break;
      case StmtKind::Output: {
        const Value value = eval(*stmt.expr);
        // Strings are written as they are, and any other value is formatted by appendText and then
        // size-checked.
        if (value.isString()) {
          write(value.asString());
        } else {
          appendText(*out_, value);
          checkStringSize(out_->size());
        }
        break;
      }
      case StmtKind::If:
        // A branch with no condition is the else branch, and only the first truthy branch runs. No
        // new scope is made, so a set inside an if writes the enclosing scope, and the branch's
        // Flow is returned so that a break inside it reaches the loop.
        for (const auto& [condition, body] : stmt.branches) {
          if (!condition || eval(*condition).truthy()) return execute(body);
        }
        break;
      case StmtKind::For: return executeFor(stmt);
      case StmtKind::Set: assign(stmt.target, eval(*stmt.expr)); break;
      // The body renders in the current scope, so sets inside it persist; filters then apply to
      // the captured text before assignment.
      case StmtKind::SetBlock: assign(stmt.target, applyFilters(stmt.filters, Value(capture(stmt.body, scope_)))); break;
      case StmtKind::FilterBlock: write(toText(applyFilters(stmt.filters, Value(capture(stmt.body, scope_))))); break;
      // The closure is snapshotted here, so the macro sees only those loop and with variables that
      // exist at its definition.
      case StmtKind::Macro: scope_->set(stmt.text, makeMacro(stmt, stmt.text)); break;
      case StmtKind::CallBlock: {
        // The call block's body becomes a macro named caller and is passed to the call as the
        // named argument "caller".
        const Value caller = makeMacro(stmt, "caller");
        write(toText(evalCall(*stmt.expr, &caller)));
        break;
      }
      case StmtKind::With: {
        // The bindings are evaluated while scope_ is still the outer scope, so in "with a = 1, b =
        // a" b sees the outer a and not the new one.
        Scope inner{scope_, {}};
        for (const auto& [target, expr] : stmt.bindings) bind(inner, target, eval(*expr));
        Redirect redirect(*this, out_, &inner);
        return execute(stmt.body);
      }
      case StmtKind::Break: return Flow::Break;
      case StmtKind::Continue: return Flow::Continue;
    }
    return Flow::Normal;
  }

  // Output goes only to the local buffer, and the body's Flow is discarded.
  std::string capture(const Body& body, Scope* scope) {
    std::string text;
    Redirect redirect(*this, &text, scope);
    execute(body);
    return text;
  }

  Value applyFilters(const std::vector<FilterCall>& filters, Value value) {
    // Filters apply left to right, and each filter's arguments are evaluated just before it runs.
    for (const auto& filter : filters) value = applyFilter(filter.name, value, evalArguments(filter.arguments));
    return value;
  }

  // One unit per iteration, including the iterations spent testing a loop condition, is spent from
  // the budget in globals_.
  void countIteration() { globals_.spend(1); }

  Flow executeFor(const Stmt& stmt) {
    const Value iterable = eval(*stmt.expr);
    // Undefined is not rejected here and is left to iterate.
    if (iterable.isNone() || iterable.isNumber() || iterable.isCallable() || iterable.isNamespace()) {
      throw TemplateError("TypeError: '" + std::string(iterable.typeName()) + "' object is not iterable");
    }
    std::shared_ptr<const ListData> items = iterate(iterable);
    // The condition is tested on each item in a probe scope before any loop variable exists, so
    // the loop's indices count only the kept items: for x in [1,2,3,4] if x is even keeps [2,4]
    // with index0 0 and 1.
    if (stmt.condition) {
      auto kept = std::make_shared<ListData>();
      Scope probe{scope_, {}};
      Redirect redirect(*this, out_, &probe);
      for (const auto& item : items->items) {
        countIteration();
        probe.variables.clear();
        bind(probe, stmt.target, item);
        if (eval(*stmt.condition).truthy()) kept->items.push_back(item);
      }
      items = std::move(kept);
    }
    // The else body runs only when no item survives, the condition included.
    if (items->items.empty()) return execute(stmt.elseBody);
    // One LoopData is shared across iterations and index0 is updated in place, so the same loop
    // value is rebound on each pass.
    auto loop = std::make_shared<LoopData>();
    loop->items = items;
    const Value loopValue(loop);
    Scope iteration{scope_, {}};
    Redirect redirect(*this, out_, &iteration);
    for (std::size_t i = 0; i < items->items.size(); ++i) {
      countIteration();
      loop->index0 = i;
      // Clearing the scope means variables set in one iteration do not carry into the next, and
      // none leak out of the loop.
      iteration.variables.clear();
      iteration.variables.emplace_back("loop", loopValue);
      bind(iteration, stmt.target, items->items[i]);
      // Continue just moves on to the next item. Normal is always returned, so a break never ends
      // an outer loop.
      if (execute(stmt.body) == Flow::Break) break;
    }
    return Flow::Normal;
  }

  // Binds `value` to `target` in `scope`, unpacking tuples.
  void bind(Scope& scope, const Target& target, const Value& value) {
    if (target.unpack.empty()) {
      scope.set(target.name, value);
      return;
    }
    // An undefined value fails with its own message before any attempt to iterate it.
    if (value.isUndefined()) failUndefined(value);
    const auto items = iterate(value);
    const auto want = target.unpack.size();
    // The length must match exactly: "for a, b in [[1, 2, 3]]" fails with "too many values to
    // unpack (expected 2)". Nested targets unpack recursively.
    if (items->items.size() < want) {
      throw TemplateError("ValueError: not enough values to unpack (expected " + std::to_string(want) + ", got " + std::to_string(items->items.size()) + ")");
    }
    if (items->items.size() > want) throw TemplateError("ValueError: too many values to unpack (expected " + std::to_string(want) + ")");
    for (std::size_t i = 0; i < want; ++i) bind(scope, target.unpack[i], items->items[i]);
  }

  void assign(const Target& target, const Value& value) {
    if (target.attribute.empty()) {
      bind(*scope_, target, value);
      return;
    }
    // The object is looked up through the scope chain, the context and the globals, and the
    // namespace is changed in place rather than in any scope.
    const Value object = lookup(target.name);
    if (!object.isNamespace()) throw TemplateError("cannot assign attribute on non-namespace object");
    object.asNamespace().attributes.set(Value(target.attribute), value);
  }

  // ---- macros

  // A macro (or a call block's caller) as a callable: its body runs in a scope of its parameters
  // over a copy of the variables visible where it was defined, then the top level.
  Value makeMacro(const Stmt& definition, const std::string& name) {
    // Levels are copied from innermost to outermost, skipping names already copied, so the
    // innermost value wins. The root is linked rather than copied, so later top-level sets stay
    // visible. The callable captures this and the statement by reference, so it may only be called
    // while this Renderer and the tree exist.
    auto closure = std::make_shared<Scope>();
    closure->parent = &root_;
    for (const Scope* scope = scope_; scope && scope != &root_; scope = scope->parent) {
      for (const auto& [key, value] : scope->variables)
        if (!closure->findHere(key)) closure->variables.emplace_back(key, value);
    }
    return Value::callable(name, [this, &definition, name, closure](const CallArguments& arguments) {
      return callMacro(definition, name, *closure, arguments);
    });
  }

  Value callMacro(const Stmt& definition, const std::string& name, const Scope& closure, const CallArguments& arguments) {
    const auto& parameters = definition.parameters;
    // Checked before incrementing, and DepthRestore decrements on every exit, thrown errors
    // included.
    if (callDepth_ >= Limits::kMaxCallDepth) throw TemplateError("RecursionError: macro calls nest too deeply");
    ++callDepth_;
    struct DepthRestore {
      int& depth;
      ~DepthRestore() { --depth; }
    } restore{callDepth_};
    Scope local{&closure, {}};
    std::vector<Value> extraPositional;
    // Extra positional arguments are collected into varargs only when the body reads varargs.
    if (arguments.positional.size() > parameters.size() && !definition.readsVarargs) {
      throw TemplateError("TypeError: macro '" + name + "' takes not more than " + std::to_string(parameters.size()) + " argument(s)");
    }
    for (std::size_t i = 0; i < arguments.positional.size(); ++i) {
      if (i < parameters.size()) {
        local.set(parameters[i].name, arguments.positional[i]);
      } else {
        extraPositional.push_back(arguments.positional[i]);
      }
    }
    DictData extraNamed;
    for (const auto& argument : arguments.named) {
      const auto& key = argument.first;
      const bool declared = std::any_of(parameters.begin(), parameters.end(), [&](const MacroParameter& p) { return p.name == key; });
      // A declared name already filled positionally is not accepted again: for macro m(a), m(1,
      // a=2) puts a into kwargs when the body reads kwargs and otherwise throws. A "caller"
      // argument is kept only when the body reads caller.
      if ((declared && !local.findHere(key)) || (key == "caller" && definition.readsCaller)) {
        local.set(key, argument.second);
      } else if (definition.readsKwargs) {
        extraNamed.set(Value(key), argument.second);
      } else {
        throw TemplateError("TypeError: macro '" + name + "' takes no keyword argument '" + key + "'");
      }
    }
    const int savedLine = line_;
    {
      // Defaults are evaluated in parameter order with the local scope active, so a default can
      // refer to an earlier parameter or to the closure.
      Redirect redirect(*this, out_, &local);
      for (const auto& parameter : parameters) {
        if (local.findHere(parameter.name)) continue;
        local.set(parameter.name, parameter.defaultValue ? eval(*parameter.defaultValue)
                                                         : Value::undefined("parameter '" + parameter.name + "' was not provided"));
      }
    }
    // varargs and kwargs are set after the parameters, so they are always present in the body's
    // scope.
    local.set("varargs", Value::list(std::move(extraPositional), true));
    local.set("kwargs", Value::dict(std::move(extraNamed)));
    std::string text = capture(definition.body, &local);
    // Restored only on a normal return; when the body throws, line_ keeps the line inside the
    // macro for run to report.
    line_ = savedLine;
    return Value(std::move(text));
  }

  // ---- expressions

  Value lookup(std::string_view name) {
    // A template variable shadows a context entry of the same name, and the context shadows the
    // globals.
    if (const Value* found = scope_->find(name)) return *found;
    if (const Value* found = context_.asDict().find(name)) return *found;
    if (auto global = findGlobal(name, globals_)) return *global;
    std::string message = "'";
    message.append(name).append("' is undefined");
    // An unknown name yields an undefined value carrying this message instead of throwing, so "is
    // defined" can test it and any later misuse reports it.
    return Value::undefined(std::move(message));
  }

  CallArguments evalArguments(const Arguments& arguments) {
    CallArguments out;
    out.positional.reserve(arguments.positional.size());
    for (const auto& expr : arguments.positional) out.positional.push_back(eval(*expr));
    for (const auto& [name, expr] : arguments.named) out.named.emplace_back(name, eval(*expr));
    return out;
  }

  Value evalCall(const Expr& call, const Value* caller = nullptr) {
    // The arguments are evaluated before the callee. The call block's caller is appended last,
    // after the named arguments written in the call.
    CallArguments arguments = evalArguments(call.arguments);
    if (caller) arguments.named.emplace_back("caller", *caller);
    const Expr& callee = *call.target;
    Value function;
    if (callee.kind == ExprKind::Attribute) {
      const Value object = eval(*callee.target);
      // A method that findMethod classes as Safe is dispatched by callMethod without first
      // fetching it as an attribute.
      if (findMethod(object, callee.name) == MethodKind::Safe) return callMethod(object, callee.name, arguments);
      function = getAttribute(object, callee.name);
    } else {
      function = eval(callee);
    }
    if (function.isCallable()) return function.asCallable().call(arguments);
    // An undefined callee reports its own undefined message instead of "not callable".
    if (function.isUndefined()) failUndefined(function);
    throw TemplateError("TypeError: '" + std::string(function.typeName()) + "' object is not callable");
  }

  static std::optional<std::int64_t> sliceBound(const Value& value) {
    // None or undefined leaves that bound open, and booleans count as integers.
    if (value.isNone() || value.isUndefined()) return std::nullopt;
    if (!value.isInteger() && !value.isBoolean()) throw TemplateError("TypeError: slice indices must be integers or None");
    return value.asIntegral();
  }

  Value evalSubscript(const Expr& expr) {
    const Value object = eval(*expr.target);
    const Expr& key = *expr.left;
    // Only a Slice node inside the brackets makes a slice; any other key is a plain item lookup.
    if (key.kind != ExprKind::Slice) return getItem(object, eval(key));
    const auto bound = [&](const ExprPtr& e) { return e ? sliceBound(eval(*e)) : std::nullopt; };
    return getSlice(object, bound(key.target), bound(key.left), bound(key.right));
  }

  bool compare(CompareOp op, const Value& a, const Value& b) {
    switch (op) {
      case CompareOp::Equal: return equals(a, b);
      case CompareOp::NotEqual: return !equals(a, b);
      case CompareOp::Less: return lessThan(a, b, "<");
      // Every ordering is derived from lessThan: a <= b is not (b < a), and a > b is b < a. The
      // operator text is passed along for lessThan's use.
      case CompareOp::LessEqual: return !lessThan(b, a, "<=");
      case CompareOp::Greater: return lessThan(b, a, ">");
      case CompareOp::GreaterEqual: return !lessThan(a, b, ">=");
      // The operands are reversed: a in b asks whether b contains a.
      case CompareOp::In: return contains(b, a);
      case CompareOp::NotIn: return !contains(b, a);
    }
    return false;
  }

  Value eval(const Expr& expr) {
    switch (expr.kind) {
      case ExprKind::Literal: return expr.constant;
      case ExprKind::Name: return lookup(expr.name);
      case ExprKind::List:
      case ExprKind::Tuple: {
        std::vector<Value> items;
        items.reserve(expr.items.size());
        for (const auto& item : expr.items) items.push_back(eval(*item));
        return Value::list(std::move(items), expr.kind == ExprKind::Tuple);
      }
      case ExprKind::Dict: {
        DictData data;
        // Items are flattened key, value pairs, and a trailing odd item is skipped. Lists and
        // dicts are refused as keys, while tuples are allowed.
        for (std::size_t i = 0; i + 1 < expr.items.size(); i += 2) {
          Value key = eval(*expr.items[i]);
          if (key.isList() && !key.isTuple()) throw TemplateError("TypeError: unhashable type: 'list'");
          if (key.isDict()) throw TemplateError("TypeError: unhashable type: 'dict'");
          data.set(std::move(key), eval(*expr.items[i + 1]));
        }
        return Value::dict(std::move(data));
      }
      case ExprKind::Attribute: return getAttribute(eval(*expr.target), expr.name);
      case ExprKind::Subscript: return evalSubscript(expr);
      case ExprKind::Slice: throw TemplateError("a slice is only allowed inside []");
      case ExprKind::Call: return evalCall(expr);
      case ExprKind::Filter: return applyFilter(expr.name, eval(*expr.target), evalArguments(expr.arguments));
      case ExprKind::Test: {
        const bool result = applyTest(expr.name, eval(*expr.target), evalArguments(expr.arguments));
        // The result is flipped when the test was written with "is not".
        return Value(result != expr.negated);
      }
      case ExprKind::Negate: return negate(eval(*expr.target));
      case ExprKind::Plus: {
        Value operand = eval(*expr.target);
        if (operand.isUndefined()) failUndefined(operand);
        if (!operand.isNumber()) throw TemplateError("TypeError: bad operand type for unary +: '" + std::string(operand.typeName()) + "'");
        // Booleans become integers: +True gives 1.
        return operand.isBoolean() ? Value(operand.asIntegral()) : operand;
      }
      case ExprKind::Not: return Value(!eval(*expr.target).truthy());
      case ExprKind::Binary: {
        // The left operand is evaluated before the right.
        const Value left = eval(*expr.left);
        return applyBinary(expr.binaryOp, left, eval(*expr.right));
      }
      case ExprKind::Compare: {
        // The chain is evaluated pairwise and stops at the first false link: in a < b < c, c is
        // not evaluated when a < b fails, and b is evaluated only once.
        Value left = eval(*expr.target);
        for (const auto& [op, operand] : expr.comparisons) {
          Value right = eval(*operand);
          if (!compare(op, left, right)) return Value(false);
          left = std::move(right);
        }
        return Value(true);
      }
      case ExprKind::And: {
        Value left = eval(*expr.left);
        // "and" and "or" return one of their operands, not a boolean: "" or "x" gives "x".
        return left.truthy() ? eval(*expr.right) : left;
      }
      case ExprKind::Or: {
        Value left = eval(*expr.left);
        return left.truthy() ? left : eval(*expr.right);
      }
      case ExprKind::Conditional: {
        // left holds the condition and target holds the value when it is true.
        if (eval(*expr.left).truthy()) return eval(*expr.target);
        if (expr.right) return eval(*expr.right);
        return Value::undefined("the inline if-expression evaluated to false and no else section was defined.");
      }
      case ExprKind::Concat: {
        std::string text;
        for (const auto& item : expr.items) {
          appendText(text, eval(*item));
          // The size is checked after each piece, so an oversized concatenation fails early.
          checkStringSize(text.size());
        }
        return Value(std::move(text));
      }
    }
    return Value();
  }

  const Value& context_;
  GlobalsState globals_;
  // The top level; macro closures use it as their parent.
  Scope root_;
  Scope* scope_ = nullptr;
  std::string* out_ = nullptr;
  // Counts macro calls now active, for the limit in callMacro.
  int callDepth_ = 0;
  int line_ = 1;
};

}  // namespace

std::string renderTemplate(const Template& tree, const Value& context, std::time_t now) {
  // A fresh Renderer for each call keeps all mutable state per rendering; only the tree and the
  // context are shared.
  return Renderer(context, now).run(tree);
}

}  // namespace Templates

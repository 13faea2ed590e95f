/*
 * Evaluates the template language's binary operators, unary minus and `in` over Values with
 * Python's rules and error texts. applyBinary rejects undefined operands first and hands any
 * number pair to arithmetic. arithmetic works in checked int64 when both sides are integers or
 * booleans, and in double otherwise. applyBinary then tries the string and list cases for +, * and
 * %. Concatenation, repetition and % formatting check their result against the Limits size caps,
 * and an unsupported combination ends in a TypeError naming both operand types.
 */
#include "Runtime/Templates/Detail/Operators.h"

#include <cmath>

#include "Runtime/Templates/Detail/Limits.h"
#include "Runtime/Templates/Detail/ValueText.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

using Ast::BinaryOp;

// Operator text for the TypeError message built by failOperands.
const char* symbol(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add: return "+";
    case BinaryOp::Subtract: return "-";
    case BinaryOp::Multiply: return "*";
    case BinaryOp::Divide: return "/";
    case BinaryOp::FloorDivide: return "//";
    case BinaryOp::Modulo: return "%";
    case BinaryOp::Power: return "** or pow()";
  }
  return "?";
}

[[noreturn]] void failOperands(BinaryOp op, const Value& left, const Value& right) {
  throw TemplateError(std::string("TypeError: unsupported operand type(s) for ") + symbol(op) + ": '" +
                      std::string(left.typeName()) + "' and '" + std::string(right.typeName()) + "'");
}

[[noreturn]] void failOverflow() { throw TemplateError("OverflowError: integer result too large"); }

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 // 2 truncates to -3 with remainder -1, so the result is -4. INT64_MIN
// // -1 has no int64 result and throws; the caller has already rejected b == 0.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  if (a == INT64_MIN && b == -1) failOverflow();
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The result takes the divisor's sign: -7 % 2 gives r = -1, the signs differ, so -1 + 2 = 1. Any
// value modulo -1 is 0, returned early because INT64_MIN % -1 is undefined in C++.
std::int64_t floorModulo(std::int64_t a, std::int64_t b) {
  if (b == -1) return 0;
  std::int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// The same sign correction on top of fmod: fmod(-7.5, 2) is -1.5, so the result is 0.5.
double floatModulo(double a, double b) {
  double r = std::fmod(a, b);
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// A count of zero or less gives an empty string, or an empty list that stays a tuple if the input
// was one.
Value repeat(const Value& sequence, std::int64_t times) {
  if (times <= 0) return sequence.isString() ? Value(std::string()) : Value::list({}, sequence.isTuple());
  const auto count = static_cast<std::size_t>(times);
  if (sequence.isString()) {
    const auto& text = sequence.asString();
    // Comparing count with the limit divided by the length avoids overflowing text.size() * count.
    // checkStringSize is then given one past the limit so that it throws. For a 10-byte string the
    // largest allowed count is kMaxOutputBytes / 10.
    if (!text.empty() && count > Limits::kMaxOutputBytes / text.size()) checkStringSize(Limits::kMaxOutputBytes + 1);
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += text;
    return Value(std::move(out));
  }
  const auto& items = sequence.asList().items;
  // The same pre-check for lists, against kMaxListLength, before the copies are reserved.
  if (!items.empty() && count > Limits::kMaxListLength / items.size()) checkListSize(Limits::kMaxListLength + 1);
  std::vector<Value> out;
  out.reserve(items.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), items.begin(), items.end());
  return Value::list(std::move(out), sequence.isTuple());
}

// Booleans take part in integer arithmetic, so true + 1 is 2 and a boolean can repeat a string.
bool isIntegral(const Value& v) { return v.isInteger() || v.isBoolean(); }

// Both operands are numbers here; the integer path is taken only when neither is a float.
Value arithmetic(BinaryOp op, const Value& left, const Value& right) {
  if (isIntegral(left) && isIntegral(right)) {
    const std::int64_t a = left.asIntegral();
    const std::int64_t b = right.asIntegral();
    std::int64_t result = 0;
    switch (op) {
      case BinaryOp::Add:
        if (__builtin_add_overflow(a, b, &result)) failOverflow();
        return Value(result);
      case BinaryOp::Subtract:
        if (__builtin_sub_overflow(a, b, &result)) failOverflow();
        return Value(result);
      case BinaryOp::Multiply:
        if (__builtin_mul_overflow(a, b, &result)) failOverflow();
        return Value(result);
      // Division always yields a float: 7 / 2 is 3.5 and 4 / 2 is 2.0.
      case BinaryOp::Divide:
        if (b == 0) throw TemplateError("ZeroDivisionError: division by zero");
        return Value(static_cast<double>(a) / static_cast<double>(b));
      case BinaryOp::FloorDivide:
        if (b == 0) throw TemplateError("ZeroDivisionError: integer division or modulo by zero");
        return Value(floorDivide(a, b));
      case BinaryOp::Modulo:
        if (b == 0) throw TemplateError("ZeroDivisionError: integer division or modulo by zero");
        return Value(floorModulo(a, b));
      case BinaryOp::Power: {
        // A negative exponent gives a float: 2 ** -1 is 0.5.
        if (b < 0) return Value(std::pow(static_cast<double>(a), static_cast<double>(b)));
        // Repeated checked multiplication, so with a large exponent any base of magnitude two or
        // more overflows within 64 steps. Bases 0, 1 and -1 stop early because the product no
        // longer changes, except for the sign of -1, which the parity of the remaining steps
        // decides. For example, (-1) ** 5 reaches -1 at i = 0 with 4 steps left, which is even, so
        // the result is -1. An exponent of 0 leaves power at 1.
        std::int64_t power = 1;
        for (std::int64_t i = 0; i < b; ++i) {
          if (__builtin_mul_overflow(power, a, &power)) failOverflow();
          if (power == 0 || power == 1) break;
          if (power == -1) {
            power = (b - i - 1) % 2 == 0 ? -1 : 1;
            break;
          }
        }
        return Value(power);
      }
    }
  }
  // Reached for any number pair with at least one float; booleans and integers convert to double.
  const double a = left.asDouble();
  const double b = right.asDouble();
  switch (op) {
    case BinaryOp::Add: return Value(a + b);
    case BinaryOp::Subtract: return Value(a - b);
    case BinaryOp::Multiply: return Value(a * b);
    case BinaryOp::Divide:
      if (b == 0) throw TemplateError("ZeroDivisionError: float division by zero");
      return Value(a / b);
    case BinaryOp::FloorDivide:
      if (b == 0) throw TemplateError("ZeroDivisionError: float floor division by zero");
      // The floor of the true quotient: -7.0 // 2 is -4.0.
      return Value(std::floor(a / b));
    case BinaryOp::Modulo:
      if (b == 0) throw TemplateError("ZeroDivisionError: float modulo");
      return Value(floatModulo(a, b));
    case BinaryOp::Power: return Value(std::pow(a, b));
  }
  // Not reached: the switch returns for every BinaryOp.
  return Value();
}

// "text % values": the printf-style conversions %s, %r, %d, %i, %f and %%.
Value formatPercent(const std::string& format, const Value& values) {
  // Handles the conversions %s, %r, %d, %i, %f and %%. A tuple supplies one argument per
  // conversion; any other value, a list included, is a single argument.
  std::vector<Value> arguments = values.isTuple() ? values.asList().items : std::vector<Value>{values};
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // A '%' at the very end of the format throws.
    if (++i >= format.size()) throw TemplateError("ValueError: incomplete format");
    const char conversion = format[i];
    if (conversion == '%') {
      out += '%';
      continue;
    }
    if (next >= arguments.size()) throw TemplateError("TypeError: not enough arguments for format string");
    const Value& argument = arguments[next++];
    switch (conversion) {
      case 's': appendText(out, argument); break;
      case 'r': out += toRepr(argument); break;
      case 'd':
      case 'i':
        if (!argument.isNumber()) throw TemplateError("TypeError: %d format: a real number is required");
        // Floats are truncated toward zero: '%d' % 3.9 gives "3".
        out += std::to_string(argument.isFloat() ? static_cast<std::int64_t>(argument.asFloat()) : argument.asIntegral());
        break;
      case 'f': {
        if (!argument.isNumber()) throw TemplateError("TypeError: must be real number");
        char buffer[64];
        // C's %f gives six decimals, so 1.5 becomes "1.500000".
        std::snprintf(buffer, sizeof buffer, "%f", argument.asDouble());
        out += buffer;
        break;
      }
      default: throw TemplateError(std::string("ValueError: unsupported format character '") + conversion + "'");
    }
  }
  // Leftover arguments are an error only for a tuple, so 'abc' % 5 yields "abc".
  if (next < arguments.size() && values.isTuple()) throw TemplateError("TypeError: not all arguments converted during string formatting");
  // The size is checked only after the text is built.
  checkStringSize(out.size());
  return Value(std::move(out));
}

}  // namespace

void failUndefined(const Value& undefined) { throw TemplateError("UndefinedError: " + undefined.undefinedMessage()); }

void checkStringSize(std::size_t bytes) {
  if (bytes > Limits::kMaxOutputBytes) throw TemplateError("the rendering grew beyond the size limit");
}

void checkListSize(std::size_t items) {
  if (items > Limits::kMaxListLength) throw TemplateError("a list grew beyond the size limit");
}

// Undefined operands raise before any type dispatch, so an undefined value in any binary operator
// is reported as undefined rather than as a TypeError.
Value applyBinary(BinaryOp op, const Value& left, const Value& right) {
  if (left.isUndefined()) failUndefined(left);
  if (right.isUndefined()) failUndefined(right);
  if (left.isNumber() && right.isNumber()) return arithmetic(op, left, right);
  switch (op) {
    case BinaryOp::Add:
      if (left.isString() && right.isString()) {
        // Checked before the concatenated string is allocated.
        checkStringSize(left.asString().size() + right.asString().size());
        return Value(left.asString() + right.asString());
      }
      // A list and a tuple do not combine and fall through to the TypeError.
      if (left.isList() && right.isList() && left.isTuple() == right.isTuple()) {
        checkListSize(left.asList().items.size() + right.asList().items.size());
        std::vector<Value> items = left.asList().items;
        items.insert(items.end(), right.asList().items.begin(), right.asList().items.end());
        return Value::list(std::move(items), left.isTuple());
      }
      if (left.isString() || left.isList()) {
        const std::string kind(left.typeName());
        throw TemplateError("TypeError: can only concatenate " + kind + " (not \"" + std::string(right.typeName()) + "\") to " + kind);
      }
      break;
    case BinaryOp::Multiply:
      // Repetition works in both orders, so "ab" * 3 and 3 * "ab" both give "ababab".
      if ((left.isString() || left.isList()) && isIntegral(right)) return repeat(left, right.asIntegral());
      if (isIntegral(left) && (right.isString() || right.isList())) return repeat(right, left.asIntegral());
      break;
    case BinaryOp::Modulo:
      // Any right operand goes to formatPercent when the left is a string.
      if (left.isString()) return formatPercent(left.asString(), right);
      break;
    default: break;
  }
  failOperands(op, left, right);
}

// Booleans negate to integers. -INT64_MIN has no int64 value, so it throws.
Value negate(const Value& operand) {
  if (operand.isUndefined()) failUndefined(operand);
  if (operand.isFloat()) return Value(-operand.asFloat());
  if (isIntegral(operand)) {
    if (operand.asIntegral() == INT64_MIN) failOverflow();
    return Value(-operand.asIntegral());
  }
  throw TemplateError("TypeError: bad operand type for unary -: '" + std::string(operand.typeName()) + "'");
}

bool contains(const Value& container, const Value& item) {
  switch (container.kind()) {
    // An undefined container contains nothing, without raising.
    case Value::Kind::Undefined: return false;
    case Value::Kind::String:
      if (!item.isString()) {
        throw TemplateError("TypeError: 'in <string>' requires string as left operand, not " + std::string(item.typeName()));
      }
      // Substring search, so an empty item is found in every string.
      return container.asString().find(item.asString()) != std::string::npos;
    case Value::Kind::List:
      // Lists and tuples compare elements with equals; dicts look the item up as a key.
      for (const auto& element : container.asList().items)
        if (equals(element, item)) return true;
      return false;
    case Value::Kind::Dict: return container.asDict().find(item) != nullptr;
    default:
      throw TemplateError("TypeError: argument of type '" + std::string(container.typeName()) + "' is not iterable");
  }
}

}  // namespace Templates

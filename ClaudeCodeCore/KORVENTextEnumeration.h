// KORVENTextEnumeration: what every text-valued setting enumeration of the library can do: give
// its raw text, be built from a raw text (exact, case-sensitive), list its cases in declaration
// order, and go to and from JSON as a bare JSON string through the foundation layer's JSON code,
// failing with the records' decoding error.
// An enumeration takes part by specialising KORVENTextEnumeration::Cases with its (case, raw
// text) table. Pure functions over constant tables: any thread may call them at any time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

namespace KORVENTextEnumeration {

// Specialise with `static constexpr std::array<std::pair<Enumeration, std::string_view>, N> table`
// in declaration order, and `static constexpr std::string_view typeName`.
template <typename Enumeration>
struct Cases;

template <typename Enumeration>
constexpr auto allCases() {
  constexpr auto& table = Cases<Enumeration>::table;
  std::array<Enumeration, table.size()> cases{};
  for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
  return cases;
}

template <typename Enumeration>
constexpr std::string_view rawValue(Enumeration value) {
  for (const auto& [candidate, raw] : Cases<Enumeration>::table)
    if (candidate == value) return raw;
  return {};
}

template <typename Enumeration>
constexpr std::optional<Enumeration> fromRawValue(std::string_view raw) {
  for (const auto& [candidate, candidateRaw] : Cases<Enumeration>::table)
    if (candidateRaw == raw) return candidate;
  return std::nullopt;
}

template <typename Enumeration>
Foundation::JsonValue toJSON(Enumeration value) {
  return Foundation::JsonValue(rawValue(value));
}

// Throws KORVENClaudeCodeJSON::DecodingError: typeMismatch for a value that is not a string,
// dataCorrupted for a string that is none of the raw texts.
template <typename Enumeration>
Enumeration fromJSON(const Foundation::JsonValue& json) {
  using Error = KORVENClaudeCodeJSON::DecodingError;
  const std::string typeName(Cases<Enumeration>::typeName);
  if (!json.isString()) throw Error(Error::Kind::typeMismatch, "Expected a string holding a " + typeName + ".");
  if (auto value = fromRawValue<Enumeration>(json.asString())) return *value;
  throw Error(Error::Kind::dataCorrupted,
              "Cannot initialize " + typeName + " from invalid String value " + json.asString());
}

// The JSON text of a value on its own: its raw text as a JSON string.
template <typename Enumeration>
std::string encodeJSON(Enumeration value) {
  return Foundation::writeJson(toJSON(value));
}

// Reads JSON text holding one such value. Throws KORVENClaudeCodeJSON::DecodingError, also
// dataCorrupted for text that is not JSON.
template <typename Enumeration>
Enumeration decodeJSON(std::string_view text) {
  using Error = KORVENClaudeCodeJSON::DecodingError;
  std::string error;
  auto json = Foundation::JsonValue::parse(text, &error);
  if (!json) throw Error(Error::Kind::dataCorrupted, "The given data was not valid JSON: " + error);
  return fromJSON<Enumeration>(*json);
}

}  // namespace KORVENTextEnumeration

// Access to the shared tokenizer fixtures (real tokenizer folders, the corpus and the reference
// encodings) for the tokenizer tests.
#pragma once

#include "Platform/Foundation/JsonValue.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Tokenizers::Fixtures {

inline std::filesystem::path tokenizersDirectory() { return std::filesystem::path(SHARED_DIR) / "fixtures" / "tokenizers"; }

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

inline Foundation::JsonValue readJson(const std::filesystem::path& path) {
  std::string error;
  auto json = Foundation::JsonValue::parse(readFile(path), &error);
  if (!json) throw std::runtime_error(path.string() + ": " + error);
  return std::move(*json);
}

}  // namespace Tokenizers::Fixtures

// Access to the shared tokenizer fixtures (real tokenizer folders, the corpus and the reference
// encodings) for the tokenizer tests.
#pragma once

#include "Platform/Foundation/JsonValue.h"
#include "tests/Support/Files.h"
#include "tests/Support/SharedFixtures.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Tokenizers::Fixtures {

inline std::filesystem::path tokenizersDirectory() { return TestSupport::sharedFixturesDirectory() / "tokenizers"; }

inline Foundation::JsonValue readJson(const std::filesystem::path& path) {
  std::string error;
  auto json = Foundation::JsonValue::parse(TestSupport::readFile(path), &error);
  if (!json) throw std::runtime_error(path.string() + ": " + error);
  return std::move(*json);
}

// A small byte-level tokenizer.json: letters a, b, c, the space (as "Ġ"), the merges "a b" and
// "Ġ a", and the added tokens "<s>" (special) and "<x>" (not special).
inline std::string smallTokenizerJson() {
  return R"({"version":"1.0","truncation":null,"padding":null,
    "added_tokens":[
      {"id":7,"content":"<s>","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":true},
      {"id":8,"content":"<x>","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":false}],
    "normalizer":null,
    "pre_tokenizer":{"type":"ByteLevel","add_prefix_space":false,"trim_offsets":true,"use_regex":true},
    "post_processor":{"type":"TemplateProcessing","single":[{"SpecialToken":{"id":"<s>","type_id":0}},{"Sequence":{"id":"A","type_id":0}}],
      "pair":[],"special_tokens":{"<s>":{"id":"<s>","ids":[7],"tokens":["<s>"]}}},
    "decoder":{"type":"ByteLevel","add_prefix_space":true,"trim_offsets":true,"use_regex":true},
    "model":{"type":"BPE","dropout":null,"unk_token":null,"continuing_subword_prefix":null,"end_of_word_suffix":null,
      "fuse_unk":false,"byte_fallback":false,"ignore_merges":false,
      "vocab":{"a":0,"b":1,"c":2,"\u0120":3,"ab":4,"\u0120a":5},
      "merges":["a b","\u0120 a"]}})";
}

}  // namespace Tokenizers::Fixtures

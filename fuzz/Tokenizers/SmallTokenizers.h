// Two small tokenizer.json documents for the tokenizer fuzz targets: a byte-level one with a
// "<s>" special token, a split pattern, digits and a template post-processor, and a
// SentencePiece-style one with byte fallback. Constants only.
#pragma once

#include <string_view>

namespace SmallTokenizers {

constexpr std::string_view kByteLevel = R"({"added_tokens":[
  {"id":7,"content":"<s>","single_word":false,"lstrip":true,"rstrip":false,"normalized":false,"special":true},
  {"id":8,"content":"<x>","single_word":true,"lstrip":false,"rstrip":true,"normalized":true,"special":false}],
 "normalizer":{"type":"NFKC"},
 "pre_tokenizer":{"type":"Sequence","pretokenizers":[
   {"type":"Split","pattern":{"Regex":"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"},"behavior":"Isolated","invert":false},
   {"type":"Digits","individual_digits":true},
   {"type":"ByteLevel","add_prefix_space":true,"use_regex":false}]},
 "post_processor":{"type":"TemplateProcessing","single":[{"SpecialToken":{"id":"<s>","type_id":0}},{"Sequence":{"id":"A","type_id":0}}],
   "special_tokens":{"<s>":{"id":"<s>","ids":[7],"tokens":["<s>"]}}},
 "decoder":{"type":"ByteLevel"},
 "model":{"type":"BPE","unk_token":null,"vocab":{"a":0,"b":1,"c":2,"\u0120":3,"ab":4,"\u0120a":5,"\u0120ab":6},
   "merges":[["a","b"],["\u0120","a"],["\u0120","ab"]]}})";

constexpr std::string_view kSentencePiece = R"({"added_tokens":[
  {"id":0,"content":"<unk>","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":true}],
 "normalizer":{"type":"Sequence","normalizers":[{"type":"Prepend","prepend":"\u2581"},{"type":"Replace","pattern":{"String":" "},"content":"\u2581"}]},
 "pre_tokenizer":{"type":"Metaspace","replacement":"\u2581","prepend_scheme":"first","split":true},
 "post_processor":null,
 "decoder":{"type":"Sequence","decoders":[{"type":"Replace","pattern":{"String":"\u2581"},"content":" "},{"type":"ByteFallback"},{"type":"Fuse"},{"type":"Strip","content":" ","start":1,"stop":1}]},
 "model":{"type":"BPE","unk_token":"<unk>","fuse_unk":true,"byte_fallback":true,
   "vocab":{"<unk>":0,"<0x41>":1,"<0xC3>":2,"<0xA9>":3,"\u2581":4,"a":5,"\u2581a":6},"merges":["\u2581 a"]}})";

}  // namespace SmallTokenizers

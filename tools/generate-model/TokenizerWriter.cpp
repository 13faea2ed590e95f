/*
 * Builds a byte-level BPE vocabulary and writes it as tokenizer.json and tokenizer_config.json.
 * buildVocabulary maps each of the 256 bytes to a printable character, splits the built-in
 * training text into words, learns up to mergeCount merges by pair frequency and appends each new
 * merged text as a token. The added tokens then take the ids right after that vocabulary.
 * Everything derives from constants, so tokenizerTokenCount, which rebuilds the vocabulary, agrees
 * with writeTokenizer on ids and count.
 */
#include "tools/generate-model/TokenizerWriter.h"

#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

namespace ModelGenerator {
namespace {

using Foundation::JsonValue;

// An upper bound only: learning stops earlier once no adjacent pair occurs twice.
constexpr std::size_t mergeCount = 400;

// A fixed text, so the learned merges and token ids are the same on every run.
constexpr std::string_view trainingText =
    "The quick brown fox jumps over the lazy dog. Please rewrite the following transcript so that it reads "
    "well, keeping the speaker's meaning and tone. Remove filler words, fix punctuation and capitalisation, "
    "and do not add anything that was not said. The meeting is moved to Thursday at three in the afternoon; "
    "please tell the others and bring the notes from last week. I think we should start with the budget and "
    "then talk about the schedule for the next release, because the team needs to know what comes first. "
    "Thank you for your help with this, and let me know if there is anything else that you need from me. "
    "When the weather is good we walk to the station, but when it rains we take the bus or drive the car. "
    "Numbers such as 1, 2, 3, 10, 25 and 100 appear in text, and so do questions: what, where, when, why? "
    "She said that they would arrive in the evening, after the train from the north had come in on time. "
    "This is a short note to say that the document has been reviewed and the changes are ready to merge. ";

// Stored as the regex of the Split pre-tokenizer written below; this code never runs it.
constexpr std::string_view splitPattern =
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|"
    "\\s+(?!\\S)|\\s+";

// Copied as text into tokenizer_config.json; nothing here renders it.
constexpr std::string_view chatTemplate =
    "{%- for message in messages %}"
    "{{- '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>\\n' }}"
    "{%- endfor %}"
    "{%- if add_generation_prompt %}"
    "{{- '<|im_start|>assistant\\n' }}"
    "{%- if enable_thinking is defined and enable_thinking is false %}"
    "{{- '<think>\\n\\n</think>\\n\\n' }}"
    "{%- endif %}"
    "{%- endif %}";

// <think> and </think> are ordinary added tokens (not special), as in Qwen3.
constexpr std::array<std::pair<std::string_view, bool>, 5> addedTokens = {
    {{"<|endoftext|>", true}, {"<|im_start|>", true}, {"<|im_end|>", true}, {"<think>", false}, {"</think>", false}}};

// Produces only one- and two-byte UTF-8 forms; every caller here passes a code point below 324,
// which two bytes cover.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else {
    // Two-byte form: the high bits after 110 and the low six after 10, so 0x120 gives 0xc4 0xa0.
    out.push_back(static_cast<char>(0xc0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
  }
}

// GPT-2's reversible mapping of bytes to printable characters, in its id order ("!" first).
std::vector<std::pair<unsigned char, std::string>> byteCharacters() {
  std::vector<std::pair<unsigned char, std::string>> table;
  std::array<bool, 256> printable{};
  // 188 bytes count as printable: 94 from '!' to '~', 12 from 0xa1 to 0xac and 82 from 0xae up,
  // which leaves 68 to remap.
  for (int b = 0; b < 256; ++b) printable[b] = (b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae);
  for (int b = 0; b < 256; ++b)
    if (printable[b]) {
      std::string text;
      appendUtf8(text, static_cast<std::uint32_t>(b));
      table.emplace_back(static_cast<unsigned char>(b), text);
    }
  // Non-printable bytes take code points 256, 257, ... in byte order, so byte 0 gets 256 and the
  // space, the 33rd of them, gets 288.
  std::uint32_t next = 256;
  for (int b = 0; b < 256; ++b)
    if (!printable[b]) {
      std::string text;
      appendUtf8(text, next++);
      table.emplace_back(static_cast<unsigned char>(b), text);
    }
  return table;
}

// Words of the training text as sequences of byte characters; a space joins the word after it.
std::vector<std::vector<std::string>> trainingWords(const std::array<std::string, 256>& characterOf) {
  std::vector<std::vector<std::string>> words;
  std::vector<std::string> word;
  for (char c : trainingText) {
    const auto byte = static_cast<unsigned char>(c);
    // A letter is an ASCII alphanumeric or an apostrophe; any other byte closes the current word
    // and starts a new one, so " fox." becomes [space f o x] and [.].
    const bool letter = std::isalnum(byte) != 0 || byte == '\'';
    if (!word.empty() && (!letter || (c == ' '))) {
      words.push_back(std::move(word));
      word.clear();
    }
    // Each byte is added as its mapped character, so every word starts as one-character pieces.
    word.push_back(characterOf[byte]);
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Plain BPE: repeatedly merge the most frequent adjacent pair (ties by the pair's text).
std::vector<std::pair<std::string, std::string>> learnMerges(std::vector<std::vector<std::string>> words) {
  std::vector<std::pair<std::string, std::string>> merges;
  // Each round recounts all adjacent pairs over the words as already merged, so later merges can
  // build on earlier ones.
  while (merges.size() < mergeCount) {
    std::map<std::pair<std::string, std::string>, std::size_t> counts;
    for (const auto& word : words)
      for (std::size_t i = 0; i + 1 < word.size(); ++i) ++counts[{word[i], word[i + 1]}];
    const std::pair<std::string, std::string>* best = nullptr;
    // Strict > with a start of 1 takes only pairs seen at least twice, and since the map iterates
    // pairs in ascending order, the first of tied pairs wins.
    std::size_t bestCount = 1;  // a pair seen once is not worth a token
    for (const auto& [pair, count] : counts)
      if (count > bestCount) {
        best = &pair;
        bestCount = count;
      }
    // No pair occurs twice any more, so fewer than mergeCount merges are returned.
    if (!best) break;
    const auto merge = *best;
    merges.push_back(merge);
    for (auto& word : words) {
      std::vector<std::string> merged;
      for (std::size_t i = 0; i < word.size(); ++i) {
        // Merging scans left to right without overlap: with the merge (a,a), the word a a a
        // becomes aa a.
        if (i + 1 < word.size() && word[i] == merge.first && word[i + 1] == merge.second) {
          merged.push_back(merge.first + merge.second);
          ++i;
        } else {
          merged.push_back(word[i]);
        }
      }
      word = std::move(merged);
    }
  }
  return merges;
}

struct Vocabulary {
  std::vector<std::string> tokens;  // by id
  std::vector<std::pair<std::string, std::string>> merges;
};

Vocabulary buildVocabulary() {
  Vocabulary vocabulary;
  std::array<std::string, 256> characterOf;
  for (const auto& [byte, text] : byteCharacters()) {
    characterOf[byte] = text;
    vocabulary.tokens.push_back(text);
  }
  // Byte tokens hold ids 0 to 255 in table order, and merged tokens follow with no gap.
  vocabulary.merges = learnMerges(trainingWords(characterOf));
  // Two merges may make the same text ("a"+"bc" and "ab"+"c"); it gets one id.
  std::set<std::string> known(vocabulary.tokens.begin(), vocabulary.tokens.end());
  // Merged texts take the next ids in the order they were learned; a text already present keeps
  // its first id.
  for (const auto& [left, right] : vocabulary.merges)
    if (known.insert(left + right).second) vocabulary.tokens.push_back(left + right);
  return vocabulary;
}

// A negative id leaves the id field out, as in the entries of added_tokens_decoder, which are
// keyed by id instead.
JsonValue addedTokenJson(std::string_view content, bool special, std::int64_t id) {
  JsonValue token(JsonValue::Object{});
  if (id >= 0) token.set("id", id);
  token.set("content", std::string(content));
  token.set("single_word", false);
  token.set("lstrip", false);
  token.set("rstrip", false);
  // Special tokens are written as not normalized and ordinary added tokens as normalized.
  token.set("normalized", !special);
  token.set("special", special);
  return token;
}

// Used unchanged as the second pre-tokenizer step, the post-processor and the decoder; each call
// builds a fresh object.
JsonValue byteLevel() {
  JsonValue step(JsonValue::Object{});
  step.set("type", "ByteLevel");
  step.set("add_prefix_space", false);
  step.set("trim_offsets", false);
  step.set("use_regex", false);
  return step;
}

// The stream state is checked once after writing, so a failed open reports the same error as a
// failed write.
void writeJsonFile(const std::filesystem::path& path, const JsonValue& value) {
  std::ofstream out(path, std::ios::binary);
  out << Foundation::writeJson(value, {.prettyPrinted = true, .escapeSlashes = false}) << "\n";
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Rebuilds the whole vocabulary, merge learning included, just to count it; the result equals the
// tokenCount writeTokenizer returns.
std::size_t tokenizerTokenCount() { return buildVocabulary().tokens.size() + addedTokens.size(); }

TokenizerSummary writeTokenizer(const std::filesystem::path& folder) {
  const Vocabulary vocabulary = buildVocabulary();
  // Added tokens take ids from here in addedTokens order: with V learned tokens, <|endoftext|> is
  // V, <|im_start|> V+1, <|im_end|> V+2, <think> V+3 and </think> V+4.
  const auto firstAdded = static_cast<std::int64_t>(vocabulary.tokens.size());

  JsonValue vocab(JsonValue::Object{});
  // buildVocabulary skips repeated merged texts, so each vocab key is set exactly once.
  for (std::size_t id = 0; id < vocabulary.tokens.size(); ++id) vocab.set(vocabulary.tokens[id], static_cast<std::int64_t>(id));
  JsonValue::Array merges;
  for (const auto& [left, right] : vocabulary.merges) merges.push_back(JsonValue(JsonValue::Array{left, right}));
  JsonValue model(JsonValue::Object{});
  model.set("type", "BPE");
  model.set("dropout", nullptr);
  model.set("unk_token", nullptr);
  model.set("continuing_subword_prefix", "");
  model.set("end_of_word_suffix", "");
  model.set("fuse_unk", false);
  model.set("byte_fallback", false);
  model.set("ignore_merges", false);
  model.set("vocab", std::move(vocab));
  model.set("merges", JsonValue(std::move(merges)));

  JsonValue split(JsonValue::Object{});
  split.set("type", "Split");
  JsonValue pattern(JsonValue::Object{});
  pattern.set("Regex", std::string(splitPattern));
  split.set("pattern", std::move(pattern));
  split.set("behavior", "Isolated");
  split.set("invert", false);
  JsonValue preTokenizer(JsonValue::Object{});
  preTokenizer.set("type", "Sequence");
  preTokenizer.set("pretokenizers", JsonValue(JsonValue::Array{std::move(split), byteLevel()}));

  JsonValue::Array added;
  JsonValue decoderTable(JsonValue::Object{});
  // Each added token appears twice: with its id in tokenizer.json, and keyed by the id as a string
  // in the config's decoder table.
  for (std::size_t i = 0; i < addedTokens.size(); ++i) {
    const auto id = firstAdded + static_cast<std::int64_t>(i);
    added.push_back(addedTokenJson(addedTokens[i].first, addedTokens[i].second, id));
    decoderTable.set(std::to_string(id), addedTokenJson(addedTokens[i].first, addedTokens[i].second, -1));
  }
  JsonValue normalizer(JsonValue::Object{});
  normalizer.set("type", "NFC");

  JsonValue tokenizer(JsonValue::Object{});
  tokenizer.set("version", "1.0");
  tokenizer.set("truncation", nullptr);
  tokenizer.set("padding", nullptr);
  tokenizer.set("added_tokens", JsonValue(std::move(added)));
  tokenizer.set("normalizer", std::move(normalizer));
  tokenizer.set("pre_tokenizer", std::move(preTokenizer));
  tokenizer.set("post_processor", byteLevel());
  tokenizer.set("decoder", byteLevel());
  tokenizer.set("model", std::move(model));
  writeJsonFile(folder / "tokenizer.json", tokenizer);

  JsonValue config(JsonValue::Object{});
  config.set("add_bos_token", false);
  config.set("add_prefix_space", false);
  config.set("added_tokens_decoder", std::move(decoderTable));
  config.set("additional_special_tokens", JsonValue(JsonValue::Array{"<|im_start|>", "<|im_end|>"}));
  config.set("bos_token", nullptr);
  config.set("chat_template", std::string(chatTemplate));
  config.set("clean_up_tokenization_spaces", false);
  config.set("eos_token", "<|im_end|>");
  config.set("errors", "replace");
  config.set("model_max_length", static_cast<std::int64_t>(32768));
  config.set("pad_token", "<|endoftext|>");
  config.set("split_special_tokens", false);
  config.set("tokenizer_class", "Qwen2Tokenizer");
  config.set("unk_token", nullptr);
  writeJsonFile(folder / "tokenizer_config.json", config);

  // These ids rely on the first three addedTokens entries being <|endoftext|>, <|im_start|> and
  // <|im_end|>, in that order.
  return {vocabulary.tokens.size() + addedTokens.size(), firstAdded, firstAdded + 1, firstAdded + 2};
}

}  // namespace ModelGenerator

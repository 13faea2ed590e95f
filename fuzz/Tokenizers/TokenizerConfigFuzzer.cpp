// Feeds arbitrary text as a model folder's tokenizer_config.json, beside a fixed small
// tokenizer.json, and loads the folder as the refine service does (unknown tokenizer classes
// refused). When it loads, the prompt of a system and a user message is built from the config's
// chat template with the service's template context, then decoded. Loading may fail with a
// TokenizerError and the template with a TemplateError; nothing may crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Foundation/Files.h"
#include "Runtime/Templates/TemplateError.h"
#include "Runtime/Tokenizers/PretrainedTokenizer.h"
#include "fuzz/ScratchFolder.h"
#include "fuzz/Tokenizers/SmallTokenizers.h"

namespace {

using Foundation::JsonValue;

std::string folderPath;
std::string configPath;

Tokenizers::ChatObject message(const char* role, const char* content) {
  return Tokenizers::ChatObject{{"role", JsonValue(role)}, {"content", JsonValue(content)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folderPath = FuzzSupport::makeScratchFolder("tokenizer-config-fuzz");
  configPath = Foundation::Files::joinPath(folderPath, "tokenizer_config.json");
  if (!Foundation::Files::writeFile(Foundation::Files::joinPath(folderPath, "tokenizer.json"), SmallTokenizers::kByteLevel))
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Foundation::Files::writeFile(configPath, std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  try {
    const auto tokenizer = Tokenizers::PretrainedTokenizer::fromFolder(folderPath, Tokenizers::LoadSettings::shared(), true);
    const Tokenizers::ChatObject messages[] = {message("system", "Rewrite the transcript."),
                                               message("user", "so um i think we meet at <s> three")};
    const Tokenizers::ChatObject context{{"enable_thinking", JsonValue(false)}};
    const auto ids = tokenizer->applyChatTemplate(messages, std::nullopt, context);
    tokenizer->decode(ids, false);
  } catch (const Tokenizers::TokenizerError&) {
  } catch (const Templates::TemplateError&) {
  }
  return 0;
}

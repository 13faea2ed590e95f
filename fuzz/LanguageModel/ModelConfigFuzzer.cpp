// Feeds arbitrary text to the config.json reader: it must either give a config whose sizes are
// within the documented bounds or throw ModelLoadError, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Runtime/LanguageModel/Model/ModelConfig.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto config = LanguageModel::parseModelConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    if (config.headCount % config.kvHeadCount != 0 || config.headDim % 2 != 0 || config.hiddenSize == 0) std::abort();
  } catch (const LanguageModel::ModelLoadError&) {
  }
  return 0;
}

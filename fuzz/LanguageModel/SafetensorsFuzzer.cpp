// Feeds arbitrary bytes to the safetensors reader as a whole file: it must either describe tensors
// that lie inside the data section or throw ModelLoadError, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Runtime/LanguageModel/Model/ModelLoadError.h"
#include "Runtime/LanguageModel/Model/Safetensors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
  try {
    const auto contents = LanguageModel::parseSafetensors(file, "fuzz.safetensors");
    for (const auto& [name, tensor] : contents.tensors)
      if (tensor.data.data() < file.data() || tensor.data.data() + tensor.data.size() > file.data() + file.size())
        std::abort();
  } catch (const LanguageModel::ModelLoadError&) {
  }
  return 0;
}

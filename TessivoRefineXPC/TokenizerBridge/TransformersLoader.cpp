/*
 * Loads a folder's tokenizer with the library's shared settings and wraps it so the runtime sees
 * its own tokenizer interface.
 */
#include "TessivoRefineXPC/TokenizerBridge/TransformersLoader.h"

#include "TessivoRefineXPC/TokenizerBridge/TokenizerBridge.h"

namespace TessivoRefine {

std::shared_ptr<const LanguageModel::Tokenizer> TransformersLoader::load(const std::filesystem::path& modelDirectory) const {
  const Tokenizers::LoadSettings settings = Tokenizers::LoadSettings::shared();
  return std::make_shared<TokenizerBridge>(Tokenizers::PretrainedTokenizer::fromFolder(modelDirectory, settings, true));
}

}  // namespace TessivoRefine

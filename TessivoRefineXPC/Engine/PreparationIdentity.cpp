#include <string>

#include "Platform/Foundation/Unicode.h"
#include "TessivoRefineXPC/Engine/TessivoRefineInferenceEngine.h"

// The path as a file URL gives it back: trailing slashes go (the root stays "/"); nothing else
// is normalised.
TessivoRefineInferenceEngine::PreparationIdentity TessivoRefineInferenceEngine::PreparationIdentity::of(
    const std::filesystem::path& modelDirectory) {
  std::string path = modelDirectory.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return PreparationIdentity{std::move(path)};
}

bool TessivoRefineInferenceEngine::PreparationIdentity::operator==(const PreparationIdentity& other) const {
  return Foundation::Unicode::canonicallyEquivalent(modelDirectoryPath, other.modelDirectoryPath);
}

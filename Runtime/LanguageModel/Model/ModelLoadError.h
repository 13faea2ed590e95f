// ModelLoadError: what the model loader throws for anything wrong with a model folder. The
// message names the file and the problem, e.g. "model.safetensors: tensor 'x' ...".
#pragma once

#include <stdexcept>
#include <string>

namespace LanguageModel {

class ModelLoadError : public std::runtime_error {
 public:
  ModelLoadError(const std::string& file, const std::string& problem) : std::runtime_error(file + ": " + problem) {}
};

}  // namespace LanguageModel

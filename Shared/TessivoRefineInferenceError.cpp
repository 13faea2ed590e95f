/*
 * Maps each inference failure case to the fixed English text that its what() returns.
 */
#include "Shared/TessivoRefineInferenceError.h"

const char* TessivoRefineInferenceError::what() const noexcept {
  switch (case_) {
    case modelNotLoaded: return "ZOREROVovuv Refine could not load the selected model.";
    case emptyOutput: return "ZOREROVovuv Refine returned an empty response.";
  }
  return "";
}

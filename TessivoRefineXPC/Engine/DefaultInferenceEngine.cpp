/*
 * Builds the engine that the service uses, wiring the standard model factory to the mlx memory
 * controls.
 */
#include "TessivoRefineXPC/Engine/DefaultInferenceEngine.h"

#include "Runtime/LanguageModel/Generation/ModelFactory.h"
#include "TessivoRefineXPC/Engine/MlxComputeFacilities.h"

std::shared_ptr<TessivoRefineInferenceEngine> makeTessivoRefineInferenceEngine() {
  return TessivoRefineInferenceEngine::make(std::make_shared<LanguageModel::ModelFactory>(),
                                            std::make_shared<MlxComputeFacilities>());
}

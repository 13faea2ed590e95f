// TessivoRefineXPC: the refine service program. Started by socket activation (systemd's socket
// unit, or a host that found no service running), or by hand, when it binds the socket itself; it
// serves until its last connection has gone and then exits with status 0. Each connection gets
// its own engine over the CPU runtime's model loader and the compute layer's memory controls.
#include "Runtime/LanguageModel/ModelFactory.h"
#include "TessivoRefineXPC/Engine/MlxComputeFacilities.h"
#include "TessivoRefineXPC/Engine/TessivoRefineInferenceEngine.h"
#include "TessivoRefineXPC/Service/TessivoRefineServiceMain.h"

namespace {

// The engine as the service object drives it; every operation runs on the engine's own actor.
class ConnectionEngine final : public TessivoRefineInferenceEngineInterface {
 public:
  ConnectionEngine()
      : engine_(TessivoRefineInferenceEngine::make(std::make_shared<LanguageModel::ModelFactory>(),
                                                   std::make_shared<MlxComputeFacilities>())) {}

  Concurrency::Task<void> prepare(std::filesystem::path modelDirectory, std::string systemPrompt) override {
    co_await engine_->prepare(std::move(modelDirectory), std::move(systemPrompt));
  }
  Concurrency::Task<std::string> enhance(std::string transcript, std::filesystem::path modelDirectory,
                                         std::string systemPrompt) override {
    co_return co_await engine_->enhance(std::move(transcript), std::move(modelDirectory), std::move(systemPrompt));
  }
  Concurrency::Task<void> unload() override { co_await engine_->unload(); }

 private:
  const std::shared_ptr<TessivoRefineInferenceEngine> engine_;
};

}  // namespace

int main() {
  return runTessivoRefineService([] { return std::make_shared<ConnectionEngine>(); });
}

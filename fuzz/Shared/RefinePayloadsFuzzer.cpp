// Feeds arbitrary bytes as a refine protocol document to the readers of the prepare request, the
// enhance request and the enhance response. A document that reads as a record must write back to
// a document that reads as the same record, and an enhance request must also read as the prepare
// request it extends. Nothing may crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Shared/TessivoRefinePayloads.h"

namespace {

bool samePrepareFields(const TessivoRefinePrepareRequest& prepare, const TessivoRefineEnhanceRequest& enhance) {
  return prepare.requestID == enhance.requestID && prepare.modelDirectoryPath == enhance.modelDirectoryPath &&
         prepare.systemPrompt == enhance.systemPrompt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<XPC::Data> document(std::in_place, reinterpret_cast<const char*>(data), size);

  const auto prepare = TessivoRefinePrepareRequest::decode(document);
  if (prepare) {
    const auto again = TessivoRefinePrepareRequest::decode(prepare->encode());
    if (!again || again->requestID != prepare->requestID || again->modelDirectoryPath != prepare->modelDirectoryPath ||
        again->systemPrompt != prepare->systemPrompt)
      std::abort();
  }

  if (const auto enhance = TessivoRefineEnhanceRequest::decode(document)) {
    if (!prepare || !samePrepareFields(*prepare, *enhance)) std::abort();
    const auto again = TessivoRefineEnhanceRequest::decode(enhance->encode());
    if (!again || !samePrepareFields(*prepare, *again) || again->transcript != enhance->transcript) std::abort();
  }

  if (const auto response = TessivoRefineEnhanceResponse::decode(document)) {
    const auto again = TessivoRefineEnhanceResponse::decode(response->encode());
    if (!again || again->requestID != response->requestID || again->output != response->output) std::abort();
  }
  return 0;
}

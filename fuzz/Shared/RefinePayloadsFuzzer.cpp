// Feeds arbitrary bytes as a refine protocol document to the readers of the prepare request, the
// enhance request and the enhance response. A document that reads as a record must write back to
// a document that reads as the same record; an enhance request must also read as the prepare
// request it extends; and a member that no record reads put into the document changes nothing a
// reader gives. Nothing may crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Shared/TessivoRefinePayloads.h"
#include "fuzz/IgnoredMember.h"

namespace {

template <typename Request>
bool samePrepareFields(const Request& a, const TessivoRefineEnhanceRequest& b) {
  return a.requestID == b.requestID && a.modelDirectoryPath == b.modelDirectoryPath && a.systemPrompt == b.systemPrompt;
}

bool same(const TessivoRefinePrepareRequest& a, const TessivoRefinePrepareRequest& b) {
  return a.requestID == b.requestID && a.modelDirectoryPath == b.modelDirectoryPath && a.systemPrompt == b.systemPrompt;
}
bool same(const TessivoRefineEnhanceRequest& a, const TessivoRefineEnhanceRequest& b) {
  return samePrepareFields(a, b) && a.transcript == b.transcript;
}
bool same(const TessivoRefineEnhanceResponse& a, const TessivoRefineEnhanceResponse& b) {
  return a.requestID == b.requestID && a.output == b.output;
}
template <typename Record>
bool same(const std::optional<Record>& a, const std::optional<Record>& b) {
  return a && b ? same(*a, *b) : !a && !b;
}

// Reads `document` as Record and checks that a record read writes back to itself.
template <typename Record>
std::optional<Record> readBack(const XPC::Data& document) {
  auto record = Record::decode(document);
  if (record && !same(Record::decode(record->encode()), record)) std::abort();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const XPC::Data document(reinterpret_cast<const char*>(data), size);
  const auto prepare = readBack<TessivoRefinePrepareRequest>(document);
  const auto enhance = readBack<TessivoRefineEnhanceRequest>(document);
  const auto response = readBack<TessivoRefineEnhanceResponse>(document);
  if (enhance && !(prepare && samePrepareFields(*prepare, *enhance))) std::abort();

  if (const auto extended = FuzzSupport::withIgnoredMember(document)) {
    if (!same(TessivoRefinePrepareRequest::decode(*extended), prepare) ||
        !same(TessivoRefineEnhanceRequest::decode(*extended), enhance) ||
        !same(TessivoRefineEnhanceResponse::decode(*extended), response))
      std::abort();
  }
  return 0;
}

/*
 * Reads and writes the refine protocol's JSON documents. DocumentReader parses the incoming bytes
 * once and hands out string fields by key. readPrepareFields reads the three fields that both
 * requests share, so the enhance request decodes as a prepare request plus a transcript. Decoding
 * stops at the first absent or ill-typed field and yields nothing. Writing goes through
 * writeDocument, which checks every text for valid UTF-8 while it builds the object and throws
 * before anything is written.
 */
#include "Shared/TessivoRefinePayloads.h"

#include <simdjson.h>

#include <initializer_list>
#include <string_view>

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

namespace {

class DocumentReader {
 public:
  explicit DocumentReader(const std::optional<XPC::Data>& document) {
    // An absent document reads as empty text (never a null view, which the parser must not get).
    auto parsed = Foundation::JsonValue::parse(document ? std::string_view(*document) : std::string_view(""));
    // A parse failure or a non-object top level leaves root_ as it was default-built, so
    // isObject() is false; every decode checks that before it reads any field.
    if (parsed && parsed->isObject()) root_ = std::move(*parsed);
  }
  bool isObject() const { return root_.isObject(); }
  std::optional<std::string> string(std::string_view key) const {
    auto text = root_.findString(key);
    if (!text) return std::nullopt;
    return std::string(*text);
  }
  // The text must also parse as a UUID; a string that does not comes back as nothing, the same as
  // an absent key.
  std::optional<Foundation::Uuid> requestID() const {
    auto text = root_.findString("requestID");
    if (!text) return std::nullopt;
    return Foundation::Uuid::parse(*text);
  }

 private:
  Foundation::JsonValue root_;
};

// Keys keep their list order in the output. The UTF-8 check runs field by field in that order, so
// when two fields are bad the error names the first. The pointed-to strings need to live only for
// this call.
XPC::Data writeDocument(std::initializer_list<std::pair<const char*, const std::string*>> fields) {
  Foundation::JsonValue::Object members;
  for (const auto& [key, value] : fields) {
    if (!simdjson::validate_utf8(value->data(), value->size())) throw TessivoRefineEncodingError(key);
    members.emplace_back(key, *value);
  }
  return Foundation::writeJson(Foundation::JsonValue(std::move(members)));
}

// The fields that both requests have, read in field order.
std::optional<TessivoRefinePrepareRequest> readPrepareFields(const DocumentReader& reader) {
  if (!reader.isObject()) return std::nullopt;
  auto requestID = reader.requestID();
  if (!requestID) return std::nullopt;
  auto modelDirectoryPath = reader.string("modelDirectoryPath");
  if (!modelDirectoryPath) return std::nullopt;
  auto systemPrompt = reader.string("systemPrompt");
  if (!systemPrompt) return std::nullopt;
  return TessivoRefinePrepareRequest{*requestID, std::move(*modelDirectoryPath), std::move(*systemPrompt)};
}

}  // namespace

const char* TessivoRefineEncodingError::what() const noexcept {
  return "The data couldn't be written because it isn't valid UTF-8 text.";
}

std::optional<TessivoRefinePrepareRequest> TessivoRefinePrepareRequest::decode(const std::optional<XPC::Data>& document) {
  return readPrepareFields(DocumentReader(document));
}

XPC::Data TessivoRefinePrepareRequest::encode() const {
  // The UUID's text is put in a local string so that it can be checked and written like the other
  // fields.
  auto id = requestID.string();
  return writeDocument({{"requestID", &id}, {"modelDirectoryPath", &modelDirectoryPath}, {"systemPrompt", &systemPrompt}});
}

std::optional<TessivoRefineEnhanceRequest> TessivoRefineEnhanceRequest::decode(const std::optional<XPC::Data>& document) {
  DocumentReader reader(document);
  // The shared fields are read first, so a document that lacks any of them fails here before the
  // transcript is looked up.
  auto prepare = readPrepareFields(reader);
  if (!prepare) return std::nullopt;
  auto transcript = reader.string("transcript");
  if (!transcript) return std::nullopt;
  return TessivoRefineEnhanceRequest{prepare->requestID, std::move(prepare->modelDirectoryPath),
                                     std::move(prepare->systemPrompt), std::move(*transcript)};
}

XPC::Data TessivoRefineEnhanceRequest::encode() const {
  auto id = requestID.string();
  return writeDocument({{"requestID", &id},
                        {"modelDirectoryPath", &modelDirectoryPath},
                        {"systemPrompt", &systemPrompt},
                        {"transcript", &transcript}});
}

std::optional<TessivoRefineEnhanceResponse> TessivoRefineEnhanceResponse::decode(const std::optional<XPC::Data>& document) {
  DocumentReader reader(document);
  // The response shares no fields with the requests, so it checks the object and requestID itself
  // instead of using readPrepareFields.
  if (!reader.isObject()) return std::nullopt;
  auto requestID = reader.requestID();
  if (!requestID) return std::nullopt;
  auto output = reader.string("output");
  if (!output) return std::nullopt;
  return TessivoRefineEnhanceResponse{*requestID, std::move(*output)};
}

XPC::Data TessivoRefineEnhanceResponse::encode() const {
  auto id = requestID.string();
  return writeDocument({{"requestID", &id}, {"output", &output}});
}

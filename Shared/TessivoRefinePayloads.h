// The three JSON documents of the refine protocol: the prepare and enhance requests and the
// enhance response. Each is one JSON object whose keys are the field names; every field is
// required. Reading is strict JSON (UTF-8, one object at the top level; keys in any order, other
// keys skipped, a wrong kind or a null fails). Writing is compact, in field order, with "/"
// escaped. Plain immutable values: any thread may copy and code them.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "Platform/XPC/Data.h"
#include "Platform/Foundation/Uuid.h"

struct TessivoRefinePrepareRequest {
  Foundation::Uuid requestID;
  std::string modelDirectoryPath;
  std::string systemPrompt;

  // Nothing when the document (an absent one counts as empty) is not this record.
  static std::optional<TessivoRefinePrepareRequest> decode(const std::optional<XPC::Data>& document);
  // Throws TessivoRefineEncodingError when a text is not valid UTF-8 (the first such, in field order).
  XPC::Data encode() const;
};

struct TessivoRefineEnhanceRequest {
  Foundation::Uuid requestID;
  std::string modelDirectoryPath;
  std::string systemPrompt;
  std::string transcript;

  static std::optional<TessivoRefineEnhanceRequest> decode(const std::optional<XPC::Data>& document);
  XPC::Data encode() const;
};

struct TessivoRefineEnhanceResponse {
  Foundation::Uuid requestID;
  std::string output;

  static std::optional<TessivoRefineEnhanceResponse> decode(const std::optional<XPC::Data>& document);
  XPC::Data encode() const;
};

// A record that cannot be written as JSON: the text of the field named `field()` (its JSON key)
// is not valid UTF-8.
class TessivoRefineEncodingError : public std::exception {
 public:
  explicit TessivoRefineEncodingError(std::string field) : field_(std::move(field)) {}
  const char* what() const noexcept override;
  const std::string& field() const noexcept { return field_; }

 private:
  std::string field_;
};

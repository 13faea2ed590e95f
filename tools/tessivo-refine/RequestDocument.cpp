#include "tools/tessivo-refine/RequestDocument.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/XPC/Frame.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCProtocol.h"

namespace {

// The value itself, or standard input read to its end when the value is "-".
std::optional<std::string> valueOrStandardInput(const std::string& value, std::string& problem) {
  if (value != "-") return value;
  std::error_code error;
  auto text = Foundation::Files::readToEnd(STDIN_FILENO, &error);
  if (!text) problem = "cannot read standard input: " + error.message();
  return text;
}

// A relative path (the empty one too) joined to the working directory, without its "." parts and
// repeated separators. ".." parts stay: after a symbolic link they do not name the lexical parent.
std::optional<std::string> absoluteModelPath(const std::string& path, std::string& problem) {
  std::filesystem::path given(path);
  if (given.is_absolute()) return path;
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  if (error) {
    problem = "cannot read the working directory: " + error.message();
    return std::nullopt;
  }
  std::filesystem::path absolute;
  for (const auto& part : directory / given)
    if (!part.empty() && part != ".") absolute /= part;
  return absolute.string();
}

// How the messages name a request's field.
std::string describeField(std::string_view field) {
  if (field == "transcript") return "the transcript";
  if (field == "systemPrompt") return "the system prompt";
  return "the model folder path";
}

struct NamedText {
  std::string_view field;
  const std::string* text;
};

std::string tooLarge(std::string_view field) {
  return describeField(field) + " is too large to send (a request carries at most " +
         std::to_string(XPC::maximumFramePayload / (1024 * 1024)) + " MiB)";
}

// The request's document when it can be sent in one call. A text too large even before it is
// escaped is refused without writing the document; otherwise the written document is measured.
template <typename Request>
std::optional<XPC::Data> encodeForOneCall(const Request& request, std::string_view selector,
                                          const std::vector<NamedText>& texts, std::string& problem) {
  auto largest = std::max_element(texts.begin(), texts.end(), [](const NamedText& a, const NamedText& b) {
    return a.text->size() < b.text->size();
  });
  auto room = XPC::largestCallArgument(selector);
  if (largest->text->size() > room) {
    problem = tooLarge(largest->field);
    return std::nullopt;
  }
  XPC::Data document;
  try {
    document = request.encode();
  } catch (const TessivoRefineEncodingError& error) {
    problem = describeField(error.field()) + " is not valid UTF-8";
    return std::nullopt;
  }
  if (document.size() > room) {
    problem = tooLarge(largest->field);
    return std::nullopt;
  }
  return document;
}

}  // namespace

std::optional<XPC::Data> makeRequestDocument(const TessivoRefineCommand& command, std::string& problem) {
  auto modelDirectoryPath = absoluteModelPath(command.modelDirectoryPath, problem);
  if (!modelDirectoryPath) return std::nullopt;
  auto systemPrompt = valueOrStandardInput(command.systemPrompt.value_or(""), problem);
  if (!systemPrompt) return std::nullopt;
  auto id = Foundation::Uuid::random();
  if (command.operation == TessivoRefineCommand::Operation::prepare) {
    TessivoRefinePrepareRequest request{id, std::move(*modelDirectoryPath), std::move(*systemPrompt)};
    return encodeForOneCall(request, TessivoRefineXPCProtocol::prepareSelector,
                            {{"modelDirectoryPath", &request.modelDirectoryPath}, {"systemPrompt", &request.systemPrompt}},
                            problem);
  }
  auto transcript = valueOrStandardInput(command.transcript.value_or("-"), problem);
  if (!transcript) return std::nullopt;
  TessivoRefineEnhanceRequest request{id, std::move(*modelDirectoryPath), std::move(*systemPrompt),
                                      std::move(*transcript)};
  return encodeForOneCall(request, TessivoRefineXPCProtocol::enhanceSelector,
                          {{"modelDirectoryPath", &request.modelDirectoryPath},
                           {"systemPrompt", &request.systemPrompt},
                           {"transcript", &request.transcript}},
                          problem);
}

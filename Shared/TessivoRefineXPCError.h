// The refine service's identifier, the error codes it sends to the host, the fixed texts of its
// own refusals, and the constructor of every error object it sends. Stateless: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/XPC/Error.h"

// The service's name (the socket's name under the runtime directory) and the domain of its errors.
inline constexpr std::string_view tessivoRefineServiceIdentifier = "com.tessivo.ZOREROVovuv.RefineXPC";

// Code 3 is never sent, so it has no case.
enum class TessivoRefineXPCErrorCode : std::int64_t {
  invalidRequest = 1,   // the request document does not decode
  operationFailed = 2,  // preparing or rewriting threw, or the response could not be encoded
  shuttingDown = 4,     // the service object is shutting down
};

inline constexpr std::string_view tessivoRefineInvalidPrepareRequestText =
    "ZOREROVovuv Refine received an invalid prepare request.";
inline constexpr std::string_view tessivoRefineInvalidEnhanceRequestText =
    "ZOREROVovuv Refine received an invalid enhancement request.";
inline constexpr std::string_view tessivoRefineShuttingDownText = "ZOREROVovuv Refine is shutting down.";

// An error with the service identifier as domain, the code's value, and `description` as the one
// user-info entry (under the localized-description key).
XPC::Error makeTessivoRefineXPCError(TessivoRefineXPCErrorCode code, std::string description);

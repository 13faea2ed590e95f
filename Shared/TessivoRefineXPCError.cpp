/*
 * Builds every error the service sends: its identifier as the domain, the code's number, and the
 * description.
 */
#include "Shared/TessivoRefineXPCError.h"

XPC::Error makeTessivoRefineXPCError(TessivoRefineXPCErrorCode code, std::string description) {
  return XPC::Error{std::string(tessivoRefineServiceIdentifier), static_cast<std::int64_t>(code),
                    {{std::string(XPC::localizedDescriptionKey), std::move(description)}}};
}

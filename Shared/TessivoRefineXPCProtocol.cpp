/*
 * Pairs each of the three protocol selectors with the member it dispatches to, for building the
 * connection's interface.
 */
#include "Shared/TessivoRefineXPCProtocol.h"

#include <string>

std::vector<XPC::Method> TessivoRefineXPCProtocol::exportedMethods() {
  return {XPC::exportedMethod(std::string(prepareSelector), &TessivoRefineXPCProtocol::prepare),
          XPC::exportedMethod(std::string(enhanceSelector), &TessivoRefineXPCProtocol::enhance),
          XPC::exportedMethod(std::string(shutdownSelector), &TessivoRefineXPCProtocol::shutdown)};
}

#include "ClaudeCodeCore/KORVENInsertRules.h"

#include "ClaudeCodeCore/KORVENTerminalApps.h"

namespace KORVENInsertRules {

KORVENDelivery resolve(std::optional<KORVENInsertText> setting,
                       std::optional<std::string_view> targetBundleID, bool pluginInstalled,
                       KORVENGlobalPasteMethod globalMethod) {
  switch (setting.value_or(KORVENInsertText::automatic)) {
    case KORVENInsertText::paste:
      return KORVENDelivery::clipboard(globalMethod == KORVENGlobalPasteMethod::appleScript);
    case KORVENInsertText::type:
      // Every coding application, editors included, gets its line breaks flattened.
      return KORVENDelivery::type(targetBundleID &&
                                  KORVENTerminalApps::codingAppSet().contains(*targetBundleID));
    case KORVENInsertText::automatic:
      break;
  }
  // The automatic choice types only into the nine terminals, and only while the plugin is installed.
  if (pluginInstalled && targetBundleID && KORVENTerminalApps::bundleIDs().contains(*targetBundleID))
    return KORVENDelivery::type(true);
  return KORVENDelivery::global();
}

bool autoLearnEnabled(bool global, std::optional<KORVENAutoLearnOverride> override) {
  return global && override != KORVENAutoLearnOverride::off;
}

}  // namespace KORVENInsertRules

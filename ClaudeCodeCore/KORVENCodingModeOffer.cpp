#include "ClaudeCodeCore/KORVENCodingModeOffer.h"

#include <cstddef>

#include "ClaudeCodeCore/KORVENRecordEquality.h"
#include "ClaudeCodeCore/KORVENTerminalApps.h"

bool operator==(const KORVENCodingModeOfferResult::Create& a, const KORVENCodingModeOfferResult::Create& b) {
  return KORVENRecordEquality::equalTexts(a.apps, b.apps);
}

bool operator==(const KORVENCodingModeOfferResult::Extend& a, const KORVENCodingModeOfferResult::Extend& b) {
  using KORVENRecordEquality::equalTexts;
  return a.modeID == b.modeID && equalTexts(a.modeName, b.modeName) && equalTexts(a.apps, b.apps);
}

// Inside the decision, bundle identifiers are compared as bytes: the table's identifiers are ASCII
// without "K", "`" or ";", the only ASCII characters that other code points are canonically
// equivalent to.

namespace KORVENCodingModeOffer {
namespace {

using KORVENTerminalApps::BundleIDSet;

std::size_t distinctCodingApps(const KORVENModeSummary& mode) {
  BundleIDSet seen;
  for (const std::string& bundleID : mode.bundleIDs())
    if (KORVENTerminalApps::codingAppSet().contains(bundleID)) seen.insert(bundleID);
  return seen.size();
}

bool listsACodingApp(const KORVENModeSummary& mode) {
  for (const std::string& bundleID : mode.bundleIDs())
    if (KORVENTerminalApps::codingAppSet().contains(bundleID)) return true;
  return false;
}

}  // namespace

KORVENCodingModeOfferResult compute(const std::vector<KORVENModeSummary>& modes,
                                    const std::vector<std::string>& installedBundleIDs) {
  const BundleIDSet installed(installedBundleIDs.begin(), installedBundleIDs.end());
  BundleIDSet covered;  // by every mode, enabled or not
  for (const KORVENModeSummary& mode : modes) covered.insert(mode.bundleIDs().begin(), mode.bundleIDs().end());

  std::vector<std::string> missing;
  for (const std::string& bundleID : KORVENTerminalApps::codingAppBundleIDs())
    if (installed.contains(bundleID) && !covered.contains(bundleID)) missing.push_back(bundleID);
  if (missing.empty()) return KORVENCodingModeOfferResult::none();

  const KORVENModeSummary* chosen = nullptr;
  std::size_t chosenCount = 0;
  for (const KORVENModeSummary& mode : modes) {
    if (!mode.isEnabled()) continue;
    const std::size_t count = distinctCodingApps(mode);
    if (count > chosenCount) {  // the earlier mode keeps a tie
      chosen = &mode;
      chosenCount = count;
    }
  }
  if (chosen) return KORVENCodingModeOfferResult::extend(chosen->id(), chosen->name(), std::move(missing));

  // Only a disabled mode can still list a coding application here; it suppresses the offer.
  for (const KORVENModeSummary& mode : modes)
    if (listsACodingApp(mode)) return KORVENCodingModeOfferResult::none();
  return KORVENCodingModeOfferResult::create(std::move(missing));
}

}  // namespace KORVENCodingModeOffer

// KORVENCodingModeOffer: decides whether the host should offer to create a coding mode, or to
// extend one of its modes, for the coding applications installed on the Mac that no mode is set up
// for yet. Reads only the tables of KORVENTerminalApps. Pure functions over plain values: any
// thread may call them at any time.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/Uuid.h"

// One of the host's modes, as the host describes it.
class KORVENModeSummary {
 public:
  KORVENModeSummary(Foundation::Uuid id, std::string name, bool isEnabled, std::vector<std::string> bundleIDs)
      : id_(id), name_(std::move(name)), isEnabled_(isEnabled), bundleIDs_(std::move(bundleIDs)) {}

  const Foundation::Uuid& id() const { return id_; }
  const std::string& name() const { return name_; }
  bool isEnabled() const { return isEnabled_; }
  // The applications the mode is set up for; may hold duplicates and unknown identifiers.
  const std::vector<std::string>& bundleIDs() const { return bundleIDs_; }

 private:
  Foundation::Uuid id_;
  std::string name_;
  bool isEnabled_;
  std::vector<std::string> bundleIDs_;
};

// The offer to make. `apps` is never empty and follows the order of codingAppBundleIDs().
// Texts (the mode name and the applications) compare by canonical equivalence.
struct KORVENCodingModeOfferResult {
  struct Create {
    std::vector<std::string> apps;
    friend bool operator==(const Create&, const Create&);
  };
  struct Extend {
    Foundation::Uuid modeID;
    std::string modeName;
    std::vector<std::string> apps;
    friend bool operator==(const Extend&, const Extend&);
  };
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };

  static KORVENCodingModeOfferResult create(std::vector<std::string> apps) { return {Create{std::move(apps)}}; }
  static KORVENCodingModeOfferResult extend(Foundation::Uuid modeID, std::string modeName,
                                            std::vector<std::string> apps) {
    return {Extend{modeID, std::move(modeName), std::move(apps)}};
  }
  static KORVENCodingModeOfferResult none() { return {None{}}; }

  std::variant<Create, Extend, None> value;

  friend bool operator==(const KORVENCodingModeOfferResult&, const KORVENCodingModeOfferResult&) = default;
};

namespace KORVENCodingModeOffer {

// `modes` in the host's order (it decides ties); the order of `installedBundleIDs` does not matter.
// Extends the enabled mode with the most distinct coding applications; creates a new mode only
// when no mode, enabled or not, lists any coding application.
KORVENCodingModeOfferResult compute(const std::vector<KORVENModeSummary>& modes,
                                    const std::vector<std::string>& installedBundleIDs);

}  // namespace KORVENCodingModeOffer

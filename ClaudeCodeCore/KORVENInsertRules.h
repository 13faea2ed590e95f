// KORVENInsertRules: how the host delivers dictated text into the frontmost application (paste,
// type or its global method), and whether auto-learn is on, together with the settings vocabulary
// that the host stores. Reads only the tables of KORVENTerminalApps. Pure functions over plain
// values: any thread may call them at any time.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "ClaudeCodeCore/KORVENTextEnumeration.h"

// The host's insertion setting.
enum class KORVENInsertText { automatic, paste, type };

// An override of the global auto-learn switch.
enum class KORVENAutoLearnOverride { useGlobal, off };

// The host's global method of putting text into applications.
enum class KORVENGlobalPasteMethod { standard, appleScript, directTyping, remoteTyping };

template <>
struct KORVENTextEnumeration::Cases<KORVENInsertText> {
  static constexpr std::string_view typeName = "KORVENInsertText";
  static constexpr std::array<std::pair<KORVENInsertText, std::string_view>, 3> table{{
      {KORVENInsertText::automatic, "automatic"},
      {KORVENInsertText::paste, "paste"},
      {KORVENInsertText::type, "type"},
  }};
};

template <>
struct KORVENTextEnumeration::Cases<KORVENAutoLearnOverride> {
  static constexpr std::string_view typeName = "KORVENAutoLearnOverride";
  static constexpr std::array<std::pair<KORVENAutoLearnOverride, std::string_view>, 2> table{{
      {KORVENAutoLearnOverride::useGlobal, "useGlobal"},
      {KORVENAutoLearnOverride::off, "off"},
  }};
};

// The delivery decision: paste through the clipboard, type as keystrokes, or the global method.
struct KORVENDelivery {
  struct Clipboard {
    bool appleScript;  // paste the way of the host's appleScript method
    friend bool operator==(const Clipboard&, const Clipboard&) = default;
  };
  struct Type {
    bool flattenNewlines;  // flatten line breaks first (KORVENTerminalApps::typedText)
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
  };

  static KORVENDelivery clipboard(bool appleScript) { return {Clipboard{appleScript}}; }
  static KORVENDelivery type(bool flattenNewlines) { return {Type{flattenNewlines}}; }
  static KORVENDelivery global() { return {Global{}}; }

  std::variant<Clipboard, Type, Global> value;

  friend bool operator==(const KORVENDelivery&, const KORVENDelivery&) = default;
};

namespace KORVENInsertRules {

// An absent `setting` counts as automatic; an absent `targetBundleID` is an unknown application.
KORVENDelivery resolve(std::optional<KORVENInsertText> setting,
                       std::optional<std::string_view> targetBundleID, bool pluginInstalled,
                       KORVENGlobalPasteMethod globalMethod);

// True when `global` is on and `override` is not off; an absent override follows the global switch.
bool autoLearnEnabled(bool global, std::optional<KORVENAutoLearnOverride> override);

}  // namespace KORVENInsertRules

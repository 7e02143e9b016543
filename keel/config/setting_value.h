// SettingValue: one configuration value as written and as read, and the directory macros
// ("%NAME%" and the like) that values may hold and that are expanded when a value is read.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// rawText is the value as written or set; resolvedText is rawText with its directory macros
// expanded, and stays empty when rawText holds no known macro. Readers take EffectiveText().
struct SettingValue {
  WideString rawText;
  WideString resolvedText;

  SettingValue() = default;
  // rawText = text (null: empty), resolvedText expanded when a known macro occurs.
  explicit SettingValue(const char16* text);
  explicit SettingValue(WideString&& text);

  const WideString& EffectiveText() const { return resolvedText.IsEmpty() ? rawText : resolvedText; }
};

// One directory macro: its text with both percent signs, what it expands to, and its length.
struct DirectoryMacro {
  const char16* macro;
  WideString directory;
  int32 length;
};

inline constexpr int32 kDirectoryMacroCount = 6;

// The macros, built once on first use (thread-safe) and never refreshed: "%NAME%" (the
// application name), "%BASEDIR%" (the executable's directory), "%CONFIGDIR%" (the user's
// configuration directory), "%LOCALSTATEDIR%" (the user's state directory),
// "%PERSISTENTCACHEDIRECTORYPATH%" (the user's cache directory) and "%RUNTIMEDIRPATH%" (the
// user's runtime directory). Directories end with '/'.
const DirectoryMacro* DirectoryMacroTable();

// The first macro whose text starts at position (exact case), or null.
const DirectoryMacro* FindDirectoryMacro(const char16* position);
// Appends text with every known macro replaced by its directory (one pass: inserted
// directories are not scanned again) and returns true; without a known macro it appends a
// copy of text and returns false.
bool ExpandDirectoryMacros(const WideString& text, WideString& out);
WideString ExpandDirectoryMacrosCopy(const WideString& text);
// Rebuilds value.resolvedText from rawText when rawText holds a known macro.
void ExpandMacros(SettingValue& value);
// The reverse for paths: a text that starts with the base, state, cache or runtime directory
// gets that directory replaced by its macro. out is replaced; true when anything was.
bool CollapseDirectoryMacros(const WideString& text, WideString& out);
WideString CollapseDirectoryMacrosCopy(const WideString& text);

}  // namespace keel

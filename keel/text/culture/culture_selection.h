// Culture selection from settings: which culture is the current language, which the locale and
// which culture each named group of texts uses, from the command line (-culture=, -language=,
// -locale=, -keel), the [Localization] section of the configuration files or the defaults, each
// tested against the cultures that have localization data.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Where a resolved name came from (1 is not produced); also the least level whose group
// cultures are taken.
enum CultureSettingSource : uint8 {
  kCultureFromCommandLine = 0,
  kCultureFromSettingsFile = 2,
  kCultureFromApplicationFile = 3,
  kCultureFromMainFile = 4,
  kCultureFromDefault = 5,
};

inline constexpr const char16* kCultureSwitch = u"culture";
// A culture taken only when neither -culture= nor the specific switch gives one.
inline constexpr const char16* kFallbackCultureSwitch = u"fallbackculture";
// With -culture=, the culture is also written to the main file's language and locale keys.
inline constexpr const char16* kStoreCultureSwitch = u"saveculture";
inline constexpr const char16* kLanguageSwitch = u"language";
inline constexpr const char16* kLocaleSwitch = u"locale";
inline constexpr const char16* kCultureKey = u"Culture";
inline constexpr const char16* kLanguageKey = u"Language";
inline constexpr const char16* kLocaleKey = u"Locale";
// Entries "<group>=<culture>".
inline constexpr const char16* kGroupCulturesSection = u"Localization.GroupCultures";

// The first name found, in this order: -keel (the built-in culture), -culture= (also written
// to configKey of the main file with -saveculture), the specific switch, -fallbackculture=,
// then (while texts do not track their identities) the specific key and Culture of the
// settings file (source 2) and of the application file (3), then those of the main file (4),
// then defaultName (5). Empty when nothing is found and no default is given. source is set
// for every step that finds a name.
WideString ResolveCultureNameSetting(const char16* specificSwitch, const char16* configKey,
                                     const char16* defaultName, uint8* source);
// With the language (locale) switch and key, and the default language (locale) culture's name.
WideString GetConfiguredLanguageName(uint8* source);
WideString GetConfiguredLocaleName(uint8* source);

struct GroupCultureSetting {
  NameValue group;
  WideString culture;
};
// Appends the pairs of the group-cultures section of the configuration file (a line without a
// group name or culture is skipped) whose group out does not hold yet: a group keeps the first
// culture met. Nothing when level is below minimumLevel.
void CollectIniSectionPairs(GrowableArray<GroupCultureSetting>& out, uint8 minimumLevel,
                            const WideString& fileName, uint8 level);
// The pairs of the group-cultures section of the settings file (level 2) and the application
// file (3), both skipped while texts track their identities, then of the main file (4), each
// file's only when its level is at least minimumLevel; a group set in several files keeps the
// culture of the first.
GrowableArray<GroupCultureSetting> CollectGroupCultureSettings(uint8 minimumLevel);

// The first name of name's culture chain that available holds (ignoring case), or empty.
WideString PickFirstAvailableCultureName(const GrowableArray<WideString>& available,
                                         const WideString& name);

// Logs at level 5 where a setting came from; sources outside 0 to 5 log nothing.
void LogCultureSettingSource(const char16* name, const char16* label, uint8 source);

// Resolves language, locale and group cultures, replaces each by one that has localization
// data for the categories of flags (logged), and sets them on the culture manager.
void InitializeCultureFromSettings(uint8 flags);

// Every available culture name the culture manager does not know becomes a culture with the
// invariant rules, so that it can be selected; and the built-in culture is registered.
void AddAvailableCulturesToManager(const GrowableArray<WideString>& available);

}  // namespace keel

// Culture selection: names from the command line and configuration, tested against the
// cultures that have localization data, set on the culture manager.
#include "keel/text/culture/culture_selection.h"

#include <memory>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/ini_store.h"
#include "keel/platform/command_line_switches.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// Resolves the language, the locale and the cultures of named text groups from the command line,
// the configuration files and the defaults, then sets them on the culture manager.
// InitializeCultureFromSettings drives it: names and their sources are resolved first, then the
// names with localization data are fetched and registered as cultures, and only then is each name
// tested and set. The source of the language also decides which files may contribute group
// cultures. All steps share the process-wide command line, GlobalConfigStore and the culture
// manager; the constants here index GlobalIniFileNames.
constexpr int32 kMainConfigFile = 0;
constexpr int32 kApplicationConfigFile = 1;
constexpr int32 kSettingsConfigFile = 4;

// An empty name counts as not found, so a key or switch with an empty value lets the search go on
// to the next source.
bool Found(const WideString& name) { return name.Count() >= 2; }

bool SameName(const WideString& a, const WideString& b) { return WideString::Equals(a, b, true); }

// A null name means there is no such switch. Use out only on true: a value rejected by Found may
// still be in it.
bool ReadSwitch(const char16* name, WideString& out) {
  return name != nullptr && CommandLineSwitchValue(CurrentCommandLine(), name, &out) && Found(out);
}

bool ReadKey(int32 file, const char16* key, WideString& out) {
  // A file without a name is skipped before the store is asked, so a process that sets only some
  // of the names can still resolve cultures.
  if (key == nullptr || GlobalConfigStore == nullptr || GlobalIniFileNames[file].IsEmpty()) {
    return false;
  }
  return GlobalConfigStore->GetString(kLocalizationSettingsSection, key, &out,
                                      GlobalIniFileNames[file]) &&
         Found(out);
}

// The name as it stands, or the first available name of its chain, or the fallback: message A
// when replaced by a fallback, B when replaced by an available spelling of another name. When no
// culture has data the last resort has none either: *noData is set instead of message A, so the
// caller says once what the cultures are.
WideString TestAgainstAvailable(const WideString& name, const WideString& fallback,
                                const WideString& lastResort,
                                const GrowableArray<WideString>& available, const char16* label,
                                bool onlyWhenMissing, bool* noData) {
  const WideString picked = PickFirstAvailableCultureName(available, name);
  if (!Found(picked)) {
    // With de and fr available and "en" as the native culture, the language xx gives an empty
    // fallback, because "en" has no data either, and so becomes available[0], de.
    WideString replacement = Found(fallback) ? fallback
                             : available.Count() > 0 ? available[0]
                                                     : lastResort;
    // The callers pick the fallback from this same list, so with an empty list it is empty too and
    // lastResort is returned. The flag is only ever set here, never cleared, so one variable can
    // gather the result of several calls.
    if (available.Count() == 0) {
      *noData = true;
      return replacement;
    }
    KEEL_LOG(LocalizationLog, kLogLevelLog,
             u"No localization data for the %ls culture \"%ls\"; using \"%ls\"", label, name.Chars(),
             replacement.Chars());
    return replacement;
  }
  // With onlyWhenMissing a name survives as written when merely a relative has data: if the chain
  // of de-AT reaches de, a locale stays de-AT while a language becomes de. A difference in case
  // alone never replaces the name.
  if (!onlyWhenMissing && !SameName(picked, name)) {
    KEEL_LOG(LocalizationLog, kLogLevelLog, u"The %ls culture \"%ls\" is available as \"%ls\"", label,
             name.Chars(), picked.Chars());
    return picked;
  }
  return name;
}

}  // namespace

// Each block returns at its first hit, so the order of the blocks is the precedence. When nothing
// is found source keeps its old value, so callers should set it beforehand.
WideString ResolveCultureNameSetting(const char16* specificSwitch, const char16* configKey,
                                     const char16* defaultName, uint8* source) {
  WideString out;
  // This wins over -culture= and returns before the storing step, so "-keel -culture=de
  // -saveculture" selects keel and writes nothing.
  if (CommandLineHasSwitch(CurrentCommandLine(), GetBuiltInCultureName().Chars())) {
    *source = kCultureFromCommandLine;
    return WideString(GetBuiltInCultureName());
  }
  if (ReadSwitch(kCultureSwitch, out)) {
    *source = kCultureFromCommandLine;
    // Only the key of this call is written, so storing both language and locale takes one call for
    // each. The name is stored as typed, before it is tested against the available cultures.
    if (configKey != nullptr && GlobalConfigStore != nullptr && !GlobalIniFileNames[kMainConfigFile].IsEmpty() &&
        CommandLineHasSwitch(CurrentCommandLine(), kStoreCultureSwitch)) {
      GlobalConfigStore->SetString(kLocalizationSettingsSection, configKey, out.Chars(),
                                   GlobalIniFileNames[kMainConfigFile]);
    }
    return out;
  }
  // Although named a fallback, the second switch still outranks every configuration file and is
  // reported as coming from the command line.
  if (ReadSwitch(specificSwitch, out) || ReadSwitch(kFallbackCultureSwitch, out)) {
    *source = kCultureFromCommandLine;
    return out;
  }
  if (GetTextIdentityTrackingMode() == 0) {
    // The settings file is asked before the application file, and the first name found ends the
    // search.
    for (const auto& [file, level] : {std::pair{kSettingsConfigFile, kCultureFromSettingsFile},
                                      std::pair{kApplicationConfigFile, kCultureFromApplicationFile}}) {
      // The file outranks the key: Culture in the settings file beats the specific key in the
      // application file. Within one file the specific key wins.
      if (ReadKey(file, configKey, out) || ReadKey(file, kCultureKey, out)) {
        *source = level;
        return out;
      }
    }
  }
  if (ReadKey(kMainConfigFile, configKey, out) || ReadKey(kMainConfigFile, kCultureKey, out)) {
    *source = kCultureFromMainFile;
    return out;
  }
  // The default is not tested by Found: an empty one is still returned with its source set, and
  // only null means that there is none.
  if (defaultName != nullptr) {
    *source = kCultureFromDefault;
    return WideString(defaultName);
  }
  return WideString();
}

// Language and locale are resolved by separate calls and may come from different sources:
// -language=fr leaves the locale to -fallbackculture=, the files or the default.
WideString GetConfiguredLanguageName(uint8* source) {
  // The local reference keeps the culture alive while the characters of its name are in use as the
  // default.
  const CountedRef<Culture> culture = CultureManager::Get()->GetDefaultTextCulture();
  KEEL_CHECK_MSG(!culture.IsEmpty(), "the culture manager has no default language culture");
  return ResolveCultureNameSetting(kLanguageSwitch, kLanguageKey, culture->GetName().Chars(), source);
}

WideString GetConfiguredLocaleName(uint8* source) {
  const CountedRef<Culture> culture = CultureManager::Get()->GetDefaultFormatCulture();
  KEEL_CHECK_MSG(!culture.IsEmpty(), "the culture manager has no default locale culture");
  return ResolveCultureNameSetting(kLocaleSwitch, kLocaleKey, culture->GetName().Chars(), source);
}

void CollectIniSectionPairs(GrowableArray<GroupCultureSetting>& out, uint8 minimumLevel,
                            const WideString& fileName, uint8 level) {
  // Larger levels are weaker sources, so the test drops files that are stronger than the minimum,
  // not weaker ones.
  if (level < minimumLevel || GlobalConfigStore == nullptr || fileName.IsEmpty()) return;
  GrowableArray<WideString> lines;
  if (!GlobalConfigStore->GetSection(kGroupCulturesSection, &lines, fileName)) return;
  for (const WideString& line : lines) {
    const char16* chars = line.Chars();
    // Splits at the first '=': "Ui=fr" stops at 2, giving the group Ui and the culture fr. Any
    // further '=' stays in the culture.
    int32 equals = 0;
    while (chars[equals] != 0 && chars[equals] != '=') ++equals;
    if (chars[equals] != '=' || equals == 0) continue;
    WideString group;
    group.AppendUnits(chars, equals);
    GroupCultureSetting setting{NameValue::FromText(group.Chars()), WideString(chars + equals + 1)};
    // Skipped before the search for duplicates, so "Empty=" in one file does not keep a later file
    // from setting that group.
    if (setting.group.IsNone() || !Found(setting.culture)) continue;
    bool collected = false;
    // out also holds the pairs of the files read before, which is what makes the first file win
    // over later ones.
    for (const GroupCultureSetting& earlier : out) collected = collected || earlier.group == setting.group;
    if (!collected) out.Add(std::move(setting));
  }
}

GrowableArray<GroupCultureSetting> CollectGroupCultureSettings(uint8 minimumLevel) {
  GrowableArray<GroupCultureSetting> out;
  // The order of the calls is the precedence, since a group already collected is not replaced.
  if (GetTextIdentityTrackingMode() == 0) {
    CollectIniSectionPairs(out, minimumLevel, GlobalIniFileNames[kSettingsConfigFile], kCultureFromSettingsFile);
    CollectIniSectionPairs(out, minimumLevel, GlobalIniFileNames[kApplicationConfigFile],
                           kCultureFromApplicationFile);
  }
  CollectIniSectionPairs(out, minimumLevel, GlobalIniFileNames[kMainConfigFile], kCultureFromMainFile);
  return out;
}

WideString PickFirstAvailableCultureName(const GrowableArray<WideString>& available,
                                         const WideString& name) {
  // The chain is the outer loop, so the nearest name in the chain wins whatever the order of
  // available. The spelling returned is the one in available, not the one asked for.
  for (const WideString& candidate : CultureManager::Get()->GetCultureNameChain(name)) {
    for (const WideString& known : available) {
      if (known.Count() == candidate.Count() && SameName(known, candidate)) return known;
    }
  }
  return WideString();
}

void LogCultureSettingSource(const char16* name, const char16* label, uint8 source) {
  static constexpr const char16* kOrigins[] = {u"the command line", nullptr, u"the settings file",
                                               u"the application configuration",
                                               u"the main configuration", u"the default"};
  // The bound must be tested before the table is indexed. The table follows the values of
  // CultureSettingSource, with null at the unused 1, so a new source needs an entry here.
  if (source > kCultureFromDefault || kOrigins[source] == nullptr) return;
  KEEL_LOG(LocalizationLog, kLogLevelLog, u"The %ls culture \"%ls\" comes from %ls", label, name,
           kOrigins[source]);
}

void AddAvailableCulturesToManager(const GrowableArray<WideString>& available) {
  CultureManager* manager = CultureManager::Get();
  auto add = [manager](const WideString& name, const char16* codeA3) {
    // A culture the manager already holds keeps its own rules, and calling this again adds no
    // duplicates.
    if (!manager->FindCachedCulture(name).IsEmpty()) return;
    TableCultureData data;
    data.name = name;
    data.labelText = LocalizedText::AsCultureInvariantCopy(name);
    data.referenceLabel = name;
    data.ownLabel = name;
    // The language code is the part before the first dash: "de-AT" gives "de", and a name without
    // a dash is taken whole.
    int32 dash = 0;
    while (name.Chars()[dash] != 0 && name.Chars()[dash] != '-') ++dash;
    data.languageCode.AppendUnits(name.Chars(), dash);
    if (codeA3 != nullptr) data.languageCodeA3 = WideString(codeA3);
    // The rules are copied by value, so the new culture shares no rule object with the invariant
    // one.
    data.decimalRules = *GetInvariantNumberFormattingRules();
    data.percentRules = data.decimalRules;
    data.currencyRules = data.decimalRules;
    manager->AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(
        new CultureHoldingSource(Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data))))));
  };
  // The built-in culture answers its own name wherever the invariant culture has one.
  add(GetBuiltInCultureName(), u"kel");
  for (const WideString& name : available) {
    if (Found(name)) add(name, nullptr);
  }
}

void InitializeCultureFromSettings(uint8 flags) {
  LocalizationService* service = GetLocalizationService();
  WideString native(kFallbackNativeCulture);
  // The providers are asked for a native culture only when application data is loaded; otherwise
  // the built-in fallback stands.
  if ((flags & kLocalizationLoadApplication) != 0) {
    const WideString configured = GetProvidersNativeCultureName(LocalizationCategory::kApplication);
    if (Found(configured)) native = configured;
  }
  uint8 languageSource = kCultureFromDefault;
  WideString language = GetConfiguredLanguageName(&languageSource);
  LogCultureSettingSource(language.Chars(), u"language", languageSource);
  uint8 localeSource = kCultureFromDefault;
  WideString locale = GetConfiguredLocaleName(&localeSource);
  LogCultureSettingSource(locale.Chars(), u"locale", localeSource);
  // With -culture= the source is 0 and all three files count; with a language from the main file
  // it is 4 and only that file does; with the default, 5, no group culture is collected.
  const GrowableArray<GroupCultureSetting> groups = CollectGroupCultureSettings(languageSource);

  GrowableArray<WideString> available;
  service->GetAvailableCultureNames(available, flags);
  // Must come before the cultures are set below: a name that has data but is unknown to the
  // manager could not be selected.
  AddAvailableCulturesToManager(available);
  const WideString& builtIn = GetBuiltInCultureName();
  bool noData = false;
  // The built-in culture is selectable without data, so testing it would wrongly replace it.
  if (!SameName(language, builtIn)) {
    const WideString pickedNative = PickFirstAvailableCultureName(available, native);
    language =
        TestAgainstAvailable(language, pickedNative, native, available, u"language", false, &noData);
  }
  const bool testLocales = GetTextIdentityTrackingMode() == 0;
  // Captures language by reference and falls back to it, so it may run only once language has its
  // final value. While texts track their identities, locale and group names pass through untested.
  auto testLocale = [&](const WideString& name, const char16* label) {
    if (!testLocales || SameName(name, builtIn)) return name;
    return TestAgainstAvailable(name, PickFirstAvailableCultureName(available, language), language,
                                available, label, true, &noData);
  };
  locale = testLocale(locale, u"locale");

  CultureManager* manager = CultureManager::Get();
  if (SameName(language, locale)) {
    manager->SetTextAndFormatCulture(language);
  } else {
    manager->SetTextCulture(language);
    manager->SetFormatCulture(locale);
  }
  for (const GroupCultureSetting& setting : groups) {
    WideString label(u"group ");
    const WideString groupName = setting.group.ToString();
    label.AppendUnits(groupName.Chars(), groupName.Len());
    const WideString culture = testLocale(setting.culture, label.Chars());
    // Only a group that differs from the language gets a culture of its own.
    if (!SameName(culture, language)) manager->SetGroupCulture(setting.group, culture);
  }
  // Logged once, however many names were tested, and after the setters so that the names shown are
  // those in effect.
  if (noData) {
    // No name could be replaced by one with data, and a name without a culture is not set:
    // what stands is what the manager holds.
    KEEL_LOG(LocalizationLog, kLogLevelLog,
             u"No culture has localization data: the language culture is \"%ls\" and the locale "
             u"culture \"%ls\".",
             manager->GetTextCulture()->GetName().Chars(), manager->GetFormatCulture()->GetName().Chars());
  }
}

}  // namespace keel

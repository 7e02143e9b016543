// The localization directories of each category.
#include "keel/text/localization/localization_directories.h"

#include <mutex>

#include "keel/base/check.h"
#include "keel/config/application_name.h"
#include "keel/config/ini_store.h"
#include "keel/platform/base_directory.h"
#include "keel/text/localization/localization_paths.h"

namespace keel {
namespace {

constexpr const char16* kSection = u"Internationalization";

// One slot per directory kind, indexed by the enum value. The flag is kept apart from the list so
// that an empty list can be an override of its own, meaning no directories at all. The lock guards
// both arrays.
struct DirectoryOverrides {
  std::mutex lock;
  bool set[kLocalizationDirectoryKindCount] = {};
  GrowableArray<WideString> lists[kLocalizationDirectoryKindCount];
};

DirectoryOverrides& Overrides() {
  static DirectoryOverrides overrides;
  return overrides;
}

// An override is copied out while the lock is held, and the lock is released before the
// configuration is read.
GrowableArray<WideString> DirectoriesOf(LocalizationDirectoryKind kind, const char16* key,
                                        const char16* folder) {
  const int32 index = static_cast<int32>(kind);
  {
    DirectoryOverrides& overrides = Overrides();
    const std::lock_guard<std::mutex> hold(overrides.lock);
    if (overrides.set[index]) return overrides.lists[index];
  }
  GrowableArray<WideString> result;
  // A key without values counts as not configured, so the default below applies; a configured list
  // cannot switch a category off this way.
  if (GlobalConfigStore != nullptr && !GlobalIniFileNames[0].IsEmpty() &&
      GlobalConfigStore->GetArray(kSection, key, &result, GlobalIniFileNames[0]) > 0) {
    return result;
  }
  result.Reset(0);
  // An empty folder means there is no default: the secondary and optional Tools lists pass one,
  // and ApplicationName may be empty.
  if (folder[0] == 0) return result;
  WideString directory(GetBaseDirectory());
  directory.AppendPath(u"localization");
  directory.AppendPath(folder);
  // The empty component ends the path with a separator, giving <base>/localization/tools/ for
  // Tools.
  directory.AppendPath(u"");
  result.Add(std::move(directory));
  return result;
}

}  // namespace

GrowableArray<WideString> GetCoreLocalizationDirectories() {
  return DirectoriesOf(LocalizationDirectoryKind::kCore, u"CoreLocalizationPaths", u"keel");
}

GrowableArray<WideString> GetApplicationLocalizationDirectories() {
  return DirectoriesOf(LocalizationDirectoryKind::kApplication, u"ApplicationLocalizationPaths",
                       ApplicationName);
}

GrowableArray<WideString> GetToolsLocalizationDirectories() {
  return DirectoriesOf(LocalizationDirectoryKind::kTools, u"ToolsLocalizationPaths", u"tools");
}

GrowableArray<WideString> GetSecondaryToolsLocalizationDirectories() {
  return DirectoriesOf(LocalizationDirectoryKind::kSecondaryTools, u"SecondaryToolsLocalizationPaths", u"");
}

GrowableArray<WideString> GetOptionalToolsLocalizationDirectories() {
  return DirectoriesOf(LocalizationDirectoryKind::kOptionalTools, u"OptionalToolsLocalizationPaths", u"");
}

bool LoadsOptionalToolsLocalization() {
  constexpr int32 kMainConfigFile = 0;
  constexpr int32 kSecondaryConfigFile = 12;
  if (GlobalConfigStore == nullptr) return false;
  // The first file that has the key decides, even when its value is false: False in the secondary
  // file and True in the main one gives false.
  for (const int32 file : {kSecondaryConfigFile, kMainConfigFile}) {
    bool value = false;
    if (!GlobalIniFileNames[file].IsEmpty() &&
        GlobalConfigStore->GetBool(kLocalizationSettingsSection, u"LoadOptionalToolsLocalization", &value,
                                   GlobalIniFileNames[file])) {
      return value;
    }
  }
  return false;
}

void SetLocalizationDirectories(LocalizationDirectoryKind kind,
                                const GrowableArray<WideString>* directories) {
  const int32 index = static_cast<int32>(kind);
  DirectoryOverrides& overrides = Overrides();
  const std::lock_guard<std::mutex> hold(overrides.lock);
  // Null clears the flag and also empties the stored list; later calls then look at the
  // configuration again. Lists already handed out are copies and do not change.
  overrides.set[index] = directories != nullptr;
  overrides.lists[index] = directories != nullptr ? *directories : GrowableArray<WideString>();
}

AdditionalLocalizationPathsList& AdditionalLocalizationPathsCallbacks() {
  static AdditionalLocalizationPathsList callbacks;
  return callbacks;
}

void GatherAdditionalLocalizationPaths(AdditionalLocalizationPathsList& callbacks,
                                       GrowableArray<WideString>& paths) {
  callbacks.Broadcast(paths);
}

void AppendStringCopies(GrowableArray<WideString>& destination,
                        const GrowableArray<WideString>& source) {
  // Adding to the array that the loop walks could move its storage under the loop's reference, so
  // this is checked before the first Add.
  KEEL_CHECK_MSG(&destination != &source, "an array of strings appended to itself");
  for (const WideString& text : source) destination.Add(text);
}

}  // namespace keel

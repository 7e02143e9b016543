// The directories localization data is read from, per category: Core (the library's own),
// Application and Tools, and the extra paths other code announces.
#pragma once

#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Where the directory lists come from, in order: a list set with SetLocalizationDirectories
// (tests and hosts); the values of the key in the [Internationalization] section of the main
// configuration file (CoreLocalizationPaths, ApplicationLocalizationPaths,
// ToolsLocalizationPaths); else the default: <base>/localization/keel/ for Core,
// <base>/localization/<ApplicationName>/ for Application (none without a name) and
// <base>/localization/tools/ for Tools, <base> being the executable's directory.
// The Tools category also has a secondary list (SecondaryToolsLocalizationPaths) and an optional
// one (OptionalToolsLocalizationPaths), both empty by default; the optional one is loaded only
// when LoadOptionalToolsLocalization=True (below).
enum class LocalizationDirectoryKind : uint8 {
  kCore,
  kApplication,
  kTools,
  kSecondaryTools,
  kOptionalTools,
};
inline constexpr int32 kLocalizationDirectoryKindCount = 5;

GrowableArray<WideString> GetCoreLocalizationDirectories();
GrowableArray<WideString> GetApplicationLocalizationDirectories();
GrowableArray<WideString> GetToolsLocalizationDirectories();
GrowableArray<WideString> GetSecondaryToolsLocalizationDirectories();
GrowableArray<WideString> GetOptionalToolsLocalizationDirectories();

// Whether the optional Tools directories load with the others: LoadOptionalToolsLocalization
// of [Localization] in the secondary configuration file, else in the main file; false when
// neither has it. Otherwise they only give native texts through their descriptors.
bool LoadsOptionalToolsLocalization();

// Replaces the list of the kind; null goes back to the configured or default list.
void SetLocalizationDirectories(LocalizationDirectoryKind kind,
                                const GrowableArray<WideString>* directories);

// Callbacks that append further directories to the array they are given. Added to and
// broadcast on one thread at a time.
using AdditionalLocalizationPathsList = CallbackList<void(GrowableArray<WideString>&)>;
AdditionalLocalizationPathsList& AdditionalLocalizationPathsCallbacks();
// Broadcasts the list over paths (appending to it).
void GatherAdditionalLocalizationPaths(AdditionalLocalizationPathsList& callbacks,
                                       GrowableArray<WideString>& paths);

// Appends copies of source to destination; appending an array to itself is a checked error.
void AppendStringCopies(GrowableArray<WideString>& destination,
                        const GrowableArray<WideString>& source);

}  // namespace keel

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
enum class LocalizationDirectoryKind : uint8 { kCore, kApplication, kTools };

GrowableArray<WideString> GetCoreLocalizationDirectories();
GrowableArray<WideString> GetApplicationLocalizationDirectories();
GrowableArray<WideString> GetToolsLocalizationDirectories();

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

// What the localization service asks of the culture manager, which sits on a floor above it:
// the manager installs its answers when it is made, and until then there are no cultures.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct LocalizationCultureQueries {
  bool (*isInitialized)();
  // Whether the current language culture is the built-in culture (a missing current culture
  // is a checked error).
  bool (*isBuiltInCultureCurrent)();
  bool (*acceptsCultureName)(const WideString& name);
  // The name chain of the current language culture, most specific first (empty for a culture
  // without a name; a missing current culture is a checked error).
  GrowableArray<WideString> (*currentLanguageChain)();
};

// queries must outlive every use (the culture code passes a static); null removes them.
void InstallLocalizationCultureQueries(const LocalizationCultureQueries* queries);

// False while no culture manager exists or it is not initialised.
bool LocalizationCultureManagerInitialized();
bool LocalizationBuiltInCultureIsCurrent();
// Every name while no culture manager answers.
bool LocalizationAcceptsCultureName(const WideString& name);
// Empty while no culture manager answers or it is not initialised.
GrowableArray<WideString> LocalizationCurrentLanguageChain();

}  // namespace keel

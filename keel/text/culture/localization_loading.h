// Loading localization data for the current culture: the first loads of the library's and the
// application's data, the reload after a change of culture, and the binding that makes every
// change of culture reload.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Makes the string-table registry and reads the string-table redirects of the main
// configuration file, selects the cultures from the settings (the culture change this causes
// loads nothing), then loads the Core and Additional categories for the current language;
// marks the service loaded.
void InitializeCoreLocalization();
// The same for the Application category, reloading everything when the selection changed the
// language; compacts the service's tables afterwards.
void InitializeApplicationLocalization();

// Loads the categories of flags for the name's culture chain; nothing for an empty name or
// one the culture manager does not know.
void LoadLocalizationForCulture(const WideString& cultureName, uint8 flags);
// Loads every category for the current language.
void ReloadLocalizationForCurrentCulture();

// Once at start-up: every change of culture reloads the data for the new language (or, before
// the first load, only advances the text revision). The culture manager's own advance on a
// change stops once this is bound.
void BindLocalizationServiceToCultureChanges();

}  // namespace keel

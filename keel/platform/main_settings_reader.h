// The main settings file as the floors below configuration read it: configuration installs
// its reader when the library loads; without one there is nothing to read.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback.h"

namespace keel {

class MainSettingsReader {
 public:
  virtual ~MainSettingsReader() = default;
  // False, with *out unchanged, when no main settings file is loaded or it has no such key.
  virtual bool GetDouble(const char16* section, const char16* key, double* out) = 0;
  virtual bool GetBool(const char16* section, const char16* key, bool* out) = 0;
  // Calls visit with each key and value of the section, in order; false when there is none.
  virtual bool VisitSection(const Callback<void(const char16*, const char16*)>& visit,
                            const char16* section) = 0;
};

// The installed reader, or null.
MainSettingsReader* GetMainSettingsReader();
// Installs reader (null removes it) and returns the previous one.
MainSettingsReader* SetMainSettingsReader(MainSettingsReader* reader);

}  // namespace keel

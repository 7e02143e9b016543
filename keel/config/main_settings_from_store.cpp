// The main settings reader of the floors below configuration: the first global configuration
// file of GlobalConfigStore, installed when the library loads.
#include "keel/config/ini_store.h"
#include "keel/platform/main_settings_reader.h"

namespace keel {
namespace {

class StoreSettingsReader final : public MainSettingsReader {
 public:
  StoreSettingsReader() { SetMainSettingsReader(this); }

  bool GetDouble(const char16* section, const char16* key, double* out) override {
    return Loaded() && GlobalConfigStore->GetDouble(section, key, out, GlobalIniFileNames[0]);
  }
  bool GetBool(const char16* section, const char16* key, bool* out) override {
    return Loaded() && GlobalConfigStore->GetBool(section, key, out, GlobalIniFileNames[0]);
  }
  bool VisitSection(const Callback<void(const char16*, const char16*)>& visit,
                    const char16* section) override {
    return Loaded() && GlobalConfigStore->VisitSection(visit, section, GlobalIniFileNames[0]);
  }

 private:
  static bool Loaded() { return GlobalConfigStore != nullptr && !GlobalIniFileNames[0].IsEmpty(); }
};

// Never destroyed: readers below may ask during exit.
StoreSettingsReader* const g_storeReader = new StoreSettingsReader();

}  // namespace
}  // namespace keel

// Loading localization data for the current culture, and the binding that reloads it on every
// change of culture.
#include "keel/text/culture/localization_loading.h"

#include <mutex>

#include "keel/base/check.h"
#include "keel/callbacks/callback.h"
#include "keel/config/ini_store.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/culture_selection.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_provider.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/string_table_redirects.h"
#include "keel/text/localization/string_table_registry.h"

namespace keel {
namespace {

// Turns the current language into a load of localization data and keeps the two in step. Start-up
// selects the cultures with the service marked not loaded, loads the categories that step needs,
// and then marks it loaded. From then on OnCultureChanged, once bound, reloads every category when
// the culture changes. The service's initialized value is the switch between these phases, so it
// is set only after the load, and both kinds of load pass through LoadLocalizationForCulture.
constexpr uint8 kEveryCategory = kLocalizationLoadNative | kLocalizationLoadApplication |
                                 kLocalizationLoadCore | kLocalizationLoadAdditional;

WideString CurrentLanguageName() {
  const CountedRef<Culture> culture = CultureManager::Get()->GetTextCulture();
  KEEL_CHECK_MSG(!culture.IsEmpty(), "the culture manager has no current language");
  return culture->GetName();
}

// The culture selection may change the culture; with the service marked not loaded meanwhile,
// that change loads nothing.
void SelectCulturesUnloaded(uint8 flags) {
  LocalizationService* service = GetLocalizationService();
  // The earlier value is kept and not assumed: it is 0 on a first start, but 1 when the
  // application step follows InitializeCoreLocalization, and that 1 has to come back.
  const uint8 initialized = service->GetInitialized();
  service->SetInitialized(0);
  InitializeCultureFromSettings(flags);
  service->SetInitialized(initialized);
}

void OnCultureChanged() {
  LocalizationService* service = GetLocalizationService();
  if (service->GetInitialized() != 0) {
    LoadLocalizationForCulture(CurrentLanguageName(), kEveryCategory);
  } else {
    // Nothing loads yet, but texts built with the old culture are stale all the same.
    service->AdvanceTextRevision();
  }
}

}  // namespace

// An empty name, an unknown culture or an empty chain returns before the service is touched, so
// the texts already loaded stay. The chain's first name decides whether this is the built-in
// culture.
void LoadLocalizationForCulture(const WideString& cultureName, uint8 flags) {
  if (cultureName.IsEmpty()) return;
  CultureManager* manager = CultureManager::Get();
  if (manager->GetCulture(cultureName).IsEmpty()) return;
  const GrowableArray<WideString> chain = manager->GetCultureNameChain(cultureName);
  if (chain.Count() == 0) return;
  const bool builtIn = WideString::Equals(chain[0], GetBuiltInCultureName(), true);
  GetLocalizationService()->LoadForCultureChain(chain, flags, builtIn);
}

void ReloadLocalizationForCurrentCulture() {
  LoadLocalizationForCulture(CurrentLanguageName(), kEveryCategory);
}

void InitializeCoreLocalization() {
  GetStringTableRegistry();
  // A program without configuration has no redirects.
  if (GlobalConfigStore != nullptr) LoadStringTableRedirects();
  SelectCulturesUnloaded(kLocalizationLoadApplication | kLocalizationLoadCore |
                         kLocalizationLoadAdditional);
  InvalidateCoreNativeCulture();
  LoadLocalizationForCulture(CurrentLanguageName(), kLocalizationLoadCore | kLocalizationLoadAdditional);
  // Comes last: from here on a change of culture loads data instead of only advancing the
  // revision.
  GetLocalizationService()->SetInitialized(1);
}

void InitializeApplicationLocalization() {
  // Read before the selection, which may change it. If it goes from "de" to "fr", the Core and
  // Additional texts are still German and are loaded again with the Application ones; if it stays
  // "de", the Application category is enough.
  const WideString before = CurrentLanguageName();
  SelectCulturesUnloaded(kLocalizationLoadApplication);
  const WideString after = CurrentLanguageName();
  InvalidateApplicationNativeCulture();
  const uint8 flags = WideString::Equals(before, after, true)
                          ? uint8{kLocalizationLoadApplication}
                          : uint8{kLocalizationLoadApplication | kLocalizationLoadCore |
                                  kLocalizationLoadAdditional};
  LoadLocalizationForCulture(after, flags);
  LocalizationService* service = GetLocalizationService();
  service->SetInitialized(1);
  service->CompactTables();
}

void BindLocalizationServiceToCultureChanges() {
  // A second binding would add the callback again and load everything twice for each change, so
  // later calls do nothing.
  static std::once_flag bound;
  std::call_once(bound, [] {
    CultureManager* manager = CultureManager::Get();
    KEEL_CHECK_MSG(GetLocalizationService() != nullptr, "no localization service");
    // The load advances the revision itself, and OnCultureChanged does so when nothing is loaded;
    // with the manager's own advance left on, one change would count twice.
    manager->SetAdvancesRevisionOnChange(false);
    manager->CultureChanged().Add(Callback<void()>::BindFunction(&OnCultureChanged));
  });
}

}  // namespace keel

// The culture manager's answers to the localization service.
#include "keel/text/localization/localization_culture_link.h"

#include <atomic>

namespace keel {
namespace {

// The release store in the installer pairs with the acquire loads below: a thread that sees the
// pointer also sees the table contents written before it was installed. Each query loads the
// pointer once into a local, so its null test and its call use the same table.
std::atomic<const LocalizationCultureQueries*> installedQueries{nullptr};

}  // namespace

void InstallLocalizationCultureQueries(const LocalizationCultureQueries* queries) {
  installedQueries.store(queries, std::memory_order_release);
}

bool LocalizationCultureManagerInitialized() {
  const LocalizationCultureQueries* queries = installedQueries.load(std::memory_order_acquire);
  return queries != nullptr && queries->isInitialized();
}

bool LocalizationBuiltInCultureIsCurrent() {
  const LocalizationCultureQueries* queries = installedQueries.load(std::memory_order_acquire);
  return queries != nullptr && queries->isBuiltInCultureCurrent();
}

bool LocalizationAcceptsCultureName(const WideString& name) {
  const LocalizationCultureQueries* queries = installedQueries.load(std::memory_order_acquire);
  // No table means yes here, unlike the two queries above.
  return queries == nullptr || queries->acceptsCultureName(name);
}

GrowableArray<WideString> LocalizationCurrentLanguageChain() {
  const LocalizationCultureQueries* queries = installedQueries.load(std::memory_order_acquire);
  // Asked first because the chain callback treats a missing current culture as a checked error.
  if (queries == nullptr || !queries->isInitialized()) return GrowableArray<WideString>();
  return queries->currentLanguageChain();
}

}  // namespace keel

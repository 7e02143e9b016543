// The culture-name set operations shared by the providers.
#include "keel/text/localization/localization_provider.h"

#include <utility>

namespace keel {

void AddCultureName(CultureNameSet& names, WideString&& name) {
  if (!names.Contains(name)) names.Add(std::move(name));
}

void AppendMovedStrings(CultureNameSet& set, GrowableArray<WideString>& names) {
  set.Reserve(set.Count() + names.Count());
  for (WideString& name : names) AddCultureName(set, std::move(name));
  names.Reset(0);
}

}  // namespace keel

// The culture manager and its backend.
#include "keel/text/culture/culture_manager.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// Null before the first use and again once the published manager is destroyed. It is stored with
// release and loaded with acquire, so a thread that sees the pointer also sees the constructed
// manager behind it.
std::atomic<CultureManager*> gCultureManager{nullptr};
// Set while the first-use initialisation runs; the lock keeps other threads out of it, the
// flag lets the initialising thread itself through without running it again.
thread_local bool tCultureReentryFlag = false;

// A function-local static is constructed on first call, so the lock is ready even when a manager
// is needed during static initialisation. The one lock, like the flag above, is shared by all
// manager instances.
Lock& InitializationLock() {
  static Lock lock;
  return lock;
}

}  // namespace

// --- Backend -------------------------------------------------------------------------------

bool CultureManagerBackend::InstallInvariantCulture() {
  // Made before the manager's lock is taken, so the lock covers just the assignments.
  CountedRef<Culture> invariant = MakeInvariantCulture();
  KEEL_CHECK_MSG(!invariant.IsEmpty(), "the invariant culture was not made");
  {
    // All five references change under one hold of the lock, so no reader can see a text culture
    // without a format culture. The block ends before the next step because AddCultureFromSource
    // takes the same lock itself.
    ScopedLock lock(manager_->lock_);
    manager_->invariantCulture_ = invariant;
    manager_->defaultTextCulture_ = invariant;
    manager_->defaultFormatCulture_ = invariant;
    manager_->textCulture_ = invariant;
    manager_->formatCulture_ = invariant;
  }
  // The mirror is a separate Culture object with the same empty name, and it is what a lookup of
  // the empty name finds from now on. Setters compare pointers, so the first SetCulture with an
  // empty name moves from the invariant culture to its mirror and counts as a change.
  manager_->AddCultureFromSource(
      CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(new CultureHoldingSource(invariant)));
  return true;
}

// The known cultures are asked first, so the invariant culture itself answers an empty name only
// while no mirror is registered. After a Reset both are gone and even the empty name gives null.
// Any other unknown name gives null too, which the setters take as not found.
CountedRef<Culture> CultureManagerBackend::GetCultureByNameOrDefault(const WideString& name) const {
  CountedRef<Culture> found = manager_->FindCachedCulture(name);
  if (found.IsEmpty() && name.IsEmpty()) return manager_->GetInvariantCulture();
  return found;
}

GrowableArray<WideString> CultureManagerBackend::GetAllCultureNames() const {
  ScopedLock lock(manager_->lock_);
  GrowableArray<WideString> names;
  // One place for each known culture plus the leading empty name is the upper limit; repeated
  // names leave some of it unused.
  names.ReserveAtLeast(manager_->cultures_.Count() + 1);
  // The empty name stands first for the invariant culture even before its mirror is known; the
  // mirror, and any culture a second source made under a name already listed, adds none.
  names.Add(WideString());
  // Each name is compared with those already listed, so the first spelling wins: with de-DE known,
  // a later DE-de adds nothing. The work grows with the square of the number of cultures, all of
  // it under the lock.
  for (const CountedRef<Culture>& culture : manager_->cultures_) {
    const WideString& name = culture->GetName();
    bool listed = false;
    for (const WideString& known : names) listed = listed || CultureNamesMatch(known, name);
    if (!listed) names.Add(name);
  }
  return names;
}

// The chain is the name alone, with no parent names derived from it: sr-Latn-RS gives one entry,
// not sr-Latn and sr as well.
GrowableArray<WideString> CultureManagerBackend::GetCultureNameChain(const WideString& name) const {
  GrowableArray<WideString> chain;
  chain.Add(name);
  return chain;
}

// Every name is accepted, so the filter in FindCulturesForNames drops nothing with this backend.
bool CultureManagerBackend::AcceptsCultureName(const WideString&) const { return true; }

// --- Manager -------------------------------------------------------------------------------

CultureManager::CultureManager() : backend_(new CultureManagerBackend(this)) {}

CultureManager::~CultureManager() {
  // A failed exchange writes the value it found into its first argument, so a local copy of this
  // is needed.
  CultureManager* self = this;
  // Only the manager published as the process-wide one clears the pointer and withdraws the
  // queries. Destroying a separately made manager, such as one owned by a test, leaves both in
  // place.
  if (gCultureManager.compare_exchange_strong(self, nullptr)) {
    InstallLocalizationCultureQueries(nullptr);
  }
  delete backend_;
}

namespace {

// Declared ahead because the queries below call it, while its definition needs the table made of
// those queries.
CultureManager* ProcessCultureManager();

bool QueryInitialized() { return IsCultureManagerInitialized(); }

// Goes through ProcessCultureManager rather than Get, so asking does not start the initialisation.
// A text culture must therefore already be set; without one the check fails.
bool QueryBuiltInCultureIsCurrent() {
  const CultureManager* manager = ProcessCultureManager();
  KEEL_CHECK_MSG(manager != nullptr, "no culture manager");
  const CountedRef<Culture> current = manager->GetTextCulture();
  KEEL_CHECK_MSG(!current.IsEmpty(), "no current language culture");
  return WideString::Equals(current->GetName(), GetBuiltInCultureName(), true);
}

// Without a manager, as after its destruction at exit, no name is refused.
bool QueryAcceptsCultureName(const WideString& name) {
  const CultureManager* manager = ProcessCultureManager();
  return manager == nullptr || manager->AcceptsCultureName(name);
}

// Gives the chain of the text culture, not the format culture. The invariant culture has an empty
// name and yields an empty chain here, where GetCultureNameChain would return one entry holding
// the empty name.
GrowableArray<WideString> QueryCurrentLanguageChain() {
  const CultureManager* manager = ProcessCultureManager();
  KEEL_CHECK_MSG(manager != nullptr, "no culture manager");
  const CountedRef<Culture> current = manager->GetTextCulture();
  KEEL_CHECK_MSG(!current.IsEmpty(), "no current language culture");
  if (current->GetName().IsEmpty()) return GrowableArray<WideString>();
  return manager->GetCultureNameChain(current->GetName());
}

// The table has static storage, so the pointer handed to the localization service stays valid
// after the installing call returns.
constexpr LocalizationCultureQueries kCultureQueries{&QueryInitialized,
                                                     &QueryBuiltInCultureIsCurrent,
                                                     &QueryAcceptsCultureName,
                                                     &QueryCurrentLanguageChain};

// The process-wide manager, created on first use without being initialised.
CultureManager* ProcessCultureManager() {
  // The language runs a static's initialiser once even when several threads arrive together. The
  // others wait until the manager is constructed, published and its queries installed.
  static CultureManager* const created = [] {
    static CultureManager manager;
    gCultureManager.store(&manager, std::memory_order_release);
    InstallLocalizationCultureQueries(&kCultureQueries);
    return &manager;
  }();
  (void)created;
  // The global is returned rather than the static pointer, because the destructor sets the global
  // to null. Late callers thus get null instead of a pointer to a destroyed manager.
  return gCultureManager.load(std::memory_order_acquire);
}

}  // namespace

CultureManager* CultureManager::Get() {
  CultureManager* current = ProcessCultureManager();
  KEEL_CHECK_MSG(current != nullptr, "the culture manager is used after it was destroyed");
  current->EnsureInitialized();
  return current;
}

void CultureManager::EnsureInitialized() {
  // The first test spares the lock once initialisation is done. The flag lets a nested call on the
  // initialising thread return at once, before it reaches the lock that thread already holds.
  if (IsInitialized() || tCultureReentryFlag) return;
  ScopedLock lock(InitializationLock());
  // Another thread may have finished the work while this one waited for the lock; without the
  // second test the invariant culture would be installed twice.
  if (IsInitialized() || tCultureReentryFlag) return;
  tCultureReentryFlag = true;
  const bool installed = backend_->InstallInvariantCulture();
  // Stored after the cultures are in place. The release pairs with the acquire in IsInitialized,
  // so a thread that reads 1 also sees the installed cultures.
  isInitialized_.store(installed ? 1 : 0, std::memory_order_release);
  tCultureReentryFlag = false;
}

// Nothing is broadcast, and the listeners and the revision setting stay as they were. The getters
// return null until EnsureInitialized runs again, which then installs a new invariant culture and
// its mirror; cultures added from other sources have to be added again.
void CultureManager::Reset() {
  ScopedLock lock(lock_);
  textCulture_ = nullptr;
  formatCulture_ = nullptr;
  groupCultures_.Reset(0);
  defaultTextCulture_ = nullptr;
  defaultFormatCulture_ = nullptr;
  cultures_.Reset(0);
  invariantCulture_ = nullptr;
  isInitialized_.store(0, std::memory_order_release);
}

// The counted copy is made while the lock is held. Otherwise a setter on another thread could drop
// the last reference between reading the pointer and raising its count. The getters below work the
// same way, and all give null before initialisation.
CountedRef<Culture> CultureManager::GetTextCulture() const {
  ScopedLock lock(lock_);
  return textCulture_;
}
CountedRef<Culture> CultureManager::GetFormatCulture() const {
  ScopedLock lock(lock_);
  return formatCulture_;
}
CountedRef<Culture> CultureManager::GetDefaultTextCulture() const {
  ScopedLock lock(lock_);
  return defaultTextCulture_;
}
CountedRef<Culture> CultureManager::GetDefaultFormatCulture() const {
  ScopedLock lock(lock_);
  return defaultFormatCulture_;
}
CountedRef<Culture> CultureManager::GetInvariantCulture() const {
  ScopedLock lock(lock_);
  return invariantCulture_;
}

CountedRef<Culture> CultureManager::GetCulture(const WideString& name) const {
  return backend_->GetCultureByNameOrDefault(name);
}

// Groups without an entry follow the text culture, not the format culture, and so change with it.
// The lock is held through search and fallback, so both see the same state.
CountedRef<Culture> CultureManager::GetCultureForGroup(const NameValue& group) const {
  ScopedLock lock(lock_);
  for (const GroupCultureEntry& entry : groupCultures_) {
    if (entry.group == group) {
      KEEL_CHECK_MSG(!entry.culture.IsEmpty(), "a group culture is null");
      return entry.culture;
    }
  }
  KEEL_CHECK_MSG(!textCulture_.IsEmpty(), "the text culture is null");
  return textCulture_;
}

// The first match in order of registration wins, so a culture added later under a name already
// known is not returned by this lookup. Names match regardless of case: DE-de finds de-DE.
CountedRef<Culture> CultureManager::FindCachedCulture(const WideString& name) const {
  ScopedLock lock(lock_);
  for (const CountedRef<Culture>& culture : cultures_) {
    if (CultureNamesMatch(culture->GetName(), name)) return culture;
  }
  return nullptr;
}

GrowableArray<WideString> CultureManager::GetAllCultureNames() const {
  return backend_->GetAllCultureNames();
}

GrowableArray<WideString> CultureManager::GetCultureNameChain(const WideString& name) const {
  return backend_->GetCultureNameChain(name);
}

bool CultureManager::AcceptsCultureName(const WideString& name) const {
  return backend_->AcceptsCultureName(name);
}

GrowableArray<CountedRef<Culture>> CultureManager::FindCulturesForNames(
    const GrowableArray<WideString>& names, bool includeRelated) const {
  GrowableArray<CountedRef<Culture>> out;
  // Here the requested names drive the loop: unknown ones are skipped and repeats are kept, so
  // fr-FR, xx, fr-fr gives the French culture twice.
  if (!includeRelated) {
    for (const WideString& name : names) {
      CountedRef<Culture> culture = backend_->GetCultureByNameOrDefault(name);
      if (!culture.IsEmpty()) out.Add(culture);
    }
    return out;
  }
  // Here the known cultures drive the loop, so the result follows their order and holds each
  // listed name once however many requests match it. With de-DE, de-AT and fr-FR known, a request
  // for de gives de-DE and de-AT.
  for (const WideString& knownName : GetAllCultureNames()) {
    CountedRef<Culture> culture = backend_->GetCultureByNameOrDefault(knownName);
    // The names are copies taken under a lock that has since been released, so a Reset on another
    // thread can leave a listed name without a culture.
    if (culture.IsEmpty()) continue;
    bool matched = false;
    for (const WideString& link : culture->GetNameChain()) {
      for (const WideString& requested : names) {
        if (CultureNamesMatch(link, requested)) {
          matched = true;
          break;
        }
      }
      if (matched) break;
    }
    if (matched && backend_->AcceptsCultureName(culture->GetName())) out.Add(culture);
  }
  return out;
}

void CultureManager::AddCultureFromSource(
    CountedRef<CultureSource, RefMode::kSingleThreaded> source) {
  KEEL_CHECK_MSG(!source.IsEmpty(), "a culture source is needed");
  // Built outside the lock, which is then held only for the append. Duplicate names are not
  // rejected: such a culture joins the list, but lookups by name keep finding the earlier one.
  CountedRef<Culture> culture =
      Culture::MakeShared(std::make_unique<MirroredCultureProfile>(std::move(source)));
  ScopedLock lock(lock_);
  cultures_.Add(culture);
}

// Callers must have released lock_ first, since listeners may call getters or setters that take
// it. The revision advances before the broadcast, so a listener that rebuilds its texts already
// works with the new one.
void CultureManager::BroadcastIf(bool changed) {
  if (!changed) return;
  // Every text built with the old culture is stale now; its listeners see the new revision.
  if (advancesRevision_.load(std::memory_order_acquire)) GetLocalizationService()->AdvanceTextRevision();
  cultureChanged_.Broadcast();
}

bool CultureManager::StoreCulture(const WideString& name, bool text, bool format,
                                  bool clearGroups) {
  // The lookup takes lock_ itself, so it comes before the block below. A name that finds nothing
  // returns here with all fields untouched and no broadcast.
  const CountedRef<Culture> culture = backend_->GetCultureByNameOrDefault(name);
  if (culture.IsEmpty()) return false;
  bool changed = false;
  bool result = false;
  {
    ScopedLock lock(lock_);
    // Pointers, not names, decide: setting the same culture again changes nothing.
    if ((text && culture != textCulture_) || (format && culture != formatCulture_) ||
        (clearGroups && groupCultures_.Count() != 0)) {
      if (text) textCulture_ = culture;
      if (format) formatCulture_ = culture;
      if (clearGroups) groupCultures_.SetCount(0);
      changed = true;
    }
    // Evaluated whether or not anything was stored. Setting de-de while de-DE is current and no
    // groups exist finds the same object, so the result is true though nothing is broadcast.
    result = (!text || textCulture_ == culture) && (!format || formatCulture_ == culture) &&
             (!clearGroups || groupCultures_.Count() == 0);
  }
  BroadcastIf(changed);
  return result;
}

bool CultureManager::SetCulture(const WideString& name) { return StoreCulture(name, true, true, true); }

bool CultureManager::SetTextCulture(const WideString& name) {
  return StoreCulture(name, true, false, false);
}

bool CultureManager::SetTextAndFormatCulture(const WideString& name) {
  return StoreCulture(name, true, true, false);
}

bool CultureManager::SetFormatCulture(const WideString& name) {
  return StoreCulture(name, false, true, false);
}

// A new entry counts as a change even when its culture equals the text culture the group was
// following. From then on the group keeps its own culture through text culture changes, until
// SetCulture or ApplyCultureSelection replaces the list.
bool CultureManager::SetGroupCulture(const NameValue& group, const WideString& name) {
  const CountedRef<Culture> culture = backend_->GetCultureByNameOrDefault(name);
  if (culture.IsEmpty()) return false;
  bool changed = false;
  {
    ScopedLock lock(lock_);
    bool found = false;
    for (GroupCultureEntry& entry : groupCultures_) {
      if (entry.group == group) {
        found = true;
        if (entry.culture != culture) {
          entry.culture = culture;
          changed = true;
        }
        break;
      }
    }
    if (!found) {
      groupCultures_.Add(GroupCultureEntry{group, culture});
      changed = true;
    }
  }
  BroadcastIf(changed);
  return true;
}

void CultureManager::SaveCultureNames(CultureSelection& out) const {
  ScopedLock lock(lock_);
  KEEL_CHECK_MSG(!textCulture_.IsEmpty(), "saving culture names without a text culture");
  out.textCultureName = textCulture_->GetName();
  KEEL_CHECK_MSG(!formatCulture_.IsEmpty(), "saving culture names without a format culture");
  out.formatCultureName = formatCulture_->GetName();
  // The old entries go first, so the result is a replacement and not a merge with what out held.
  out.groups.Reset(groupCultures_.Count());
  for (const GroupCultureEntry& entry : groupCultures_) {
    KEEL_CHECK_MSG(!entry.culture.IsEmpty(), "a group entry without a culture");
    out.groups.Add(GroupCultureName{entry.group, entry.culture->GetName()});
  }
}

void CultureManager::ApplyCultureSelection(const CultureSelection& selection) {
  // An empty name here means leave this culture as it is, unlike in the setters, where it finds
  // the invariant culture or its mirror. All lookups finish before the lock is taken below,
  // because they take it themselves.
  const CountedRef<Culture> text = selection.textCultureName.IsEmpty()
                                       ? CountedRef<Culture>()
                                       : backend_->GetCultureByNameOrDefault(selection.textCultureName);
  const CountedRef<Culture> format =
      selection.formatCultureName.IsEmpty()
          ? CountedRef<Culture>()
          : backend_->GetCultureByNameOrDefault(selection.formatCultureName);
  GrowableArray<GroupCultureEntry> groups;
  groups.ReserveAtLeast(selection.groups.Count());
  for (const GroupCultureName& requested : selection.groups) {
    CountedRef<Culture> culture = backend_->GetCultureByNameOrDefault(requested.cultureName);
    // A group whose culture is not found gets no entry and so follows the text culture after the
    // swap.
    if (!culture.IsEmpty()) groups.Add(GroupCultureEntry{requested.group, std::move(culture)});
  }
  bool changed = false;
  {
    ScopedLock lock(lock_);
    if (!text.IsEmpty() && text != textCulture_) {
      textCulture_ = text;
      changed = true;
    }
    if (!format.IsEmpty() && format != formatCulture_) {
      formatCulture_ = format;
      changed = true;
    }
    // The lists are not compared: applying the same non-empty group list twice broadcasts twice.
    // Only when both the old and new lists are empty do the groups count as unchanged.
    if (groupCultures_.Count() != 0 || groups.Count() != 0) changed = true;
    // The whole list is replaced, so groups absent from the selection lose their own culture.
    groupCultures_ = std::move(groups);
  }
  BroadcastIf(changed);
}

void CultureManager::GetAvailableCultures(const GrowableArray<WideString>& directories,
                                          GrowableArray<CountedRef<Culture>>& out,
                                          bool includeRelated) const {
  // The scan keeps only the names the manager accepts.
  out = FindCulturesForNames(GetCultureNamesInDirectories(directories), includeRelated);
}

// May create the process-wide manager but does not initialise it. After the manager's destruction
// it answers false, where Get would fail its check.
bool IsCultureManagerInitialized() {
  const CultureManager* manager = ProcessCultureManager();
  return manager != nullptr && manager->IsInitialized();
}

// Get initialises the manager if needed, so a text culture is present. The assignment replaces
// whatever out held.
GrowableArray<WideString>* CurrentCultureNameChain(GrowableArray<WideString>* out) {
  const CultureManager* manager = CultureManager::Get();
  const CountedRef<Culture> culture = manager->GetTextCulture();
  *out = manager->GetCultureNameChain(culture->GetName());
  return out;
}

WideString CanonicalCultureName(const WideString& name) { return name; }

}  // namespace keel

// The localization service: display strings, identities and the text revision.
#include "keel/text/localization/localization_service.h"

#include <mutex>
#include <new>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/bracketed_suffix.h"
#include "keel/strings/string_array.h"
#include "keel/strings/string_hash.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/localization_constants.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/pseudo_localize.h"
#include "keel/text/localization/runtime_localization_provider.h"

namespace keel {
namespace {

std::atomic<uint8> textIdentityTrackingMode{0};
std::atomic<uint8> pseudoLocalizationAsked{0};
std::atomic<uint8> pseudoLocalizationOn{0};

// Zero is skipped when the counter wraps: 65535 + 1 becomes 0 in 16 bits and is returned as 1.
uint16 NextRevision(uint16 revision) {
  const uint16 next = static_cast<uint16>(revision + 1);
  return next == 0 ? 1 : next;
}

// No source gives 0, the hash stored for an entry that was registered without one.
uint32 SourceHash(const WideString* source) {
  return source != nullptr ? StringCrc32(source->Chars(), 0) : 0;
}

CountedRef<DisplayString> MakeDisplayString(const WideString* source) {
  return MakeCounted<DisplayString>(source != nullptr ? WideString(*source) : WideString());
}

// The text a display string shows for the source: pseudo-localized when asked, with the
// warning when that changes nothing (the source is marked already, or empty).
WideString ShownText(const WideString& source, bool pseudoLocalize) {
  WideString text(source);
  if (pseudoLocalize) {
    PseudoLocalizeString(text);
    if (WideString::Equals(text, source, false)) {
      KEEL_LOG(LocalizationLog, kLogLevelWarning,
               u"Pseudo-localization left \"%ls\" unchanged", source.Chars());
    }
  }
  return text;
}

}  // namespace

// Looks at the command line until it exists, then remembers the answer. While there is none the
// result is false but not kept, so an early call does not fix the answer for later ones.
bool PseudoLocalizationSwitchIsOn() {
  if (pseudoLocalizationAsked.load(std::memory_order_acquire) != 0) {
    return pseudoLocalizationOn.load(std::memory_order_relaxed) != 0;
  }
  const char16* commandLine = CurrentCommandLine();
  if (commandLine == nullptr) return false;
  const bool on = CommandLineHasSwitch(commandLine, kPseudoLocalizationSwitch);
  // The answer is stored before the asked flag, whose release pairs with the acquire above; in the
  // other order a second thread could see the flag set and still read the old answer.
  pseudoLocalizationOn.store(on ? 1 : 0, std::memory_order_relaxed);
  pseudoLocalizationAsked.store(1, std::memory_order_release);
  return on;
}

uint8 GetTextIdentityTrackingMode() { return textIdentityTrackingMode.load(std::memory_order_relaxed); }
void SetTextIdentityTrackingMode(uint8 mode) {
  textIdentityTrackingMode.store(mode, std::memory_order_relaxed);
}

// Both providers are held twice: as members of their own, through which RegisterEntryInfos reaches
// the runtime one, and in the list ordered by priority.
LocalizationService::LocalizationService()
    : fileProvider_(MakeCounted<FileLocalizationProvider>()),
      runtimeProvider_(MakeCounted<RuntimeLocalizationProvider>()) {
  GetKeyStringPool();
  RegisterProvider(fileProvider_);
  RegisterProvider(runtimeProvider_);
}

LocalizationService::~LocalizationService() = default;

// The new value is computed and stored under the lock, so two simultaneous calls advance the
// revision twice and none is lost.
void LocalizationService::AdvanceTextRevision() {
  {
    ScopedLock lock(lock_);
    textRevision_.store(NextRevision(textRevision_.load(std::memory_order_relaxed)),
                        std::memory_order_release);
  }
  // Sent after the lock is released, so listeners do not run while this call holds it.
  textRevisionChanged_.Broadcast();
}

// Returns the one display string of an identity, creating it when it is not there. Without
// namespace and key it makes a fresh string that is not registered, so no later lookup can find
// it. Everything after that runs under one lock, which keeps two threads from adding the same
// identity twice.
CountedRef<DisplayString> LocalizationService::FindOrAddDisplayString(
    const PooledTextKey& textNamespace, const PooledTextKey& key, const WideString* source) {
  if (textNamespace.IsEmpty() && key.IsEmpty()) return MakeDisplayString(source);
  const TextIdentity identity{textNamespace, key};
  ScopedLock lock(lock_);
  const bool builtInCulture = GetInitialized() != 0 && LocalizationBuiltInCultureIsCurrent();
  const bool pseudoLocalize = builtInCulture || PseudoLocalizationSwitchIsOn();
  const uint32 sourceHash = SourceHash(source);

  // The entry of the base namespace (tracking mode only) lends its text: a text made in a
  // tracked context shows what the untracked one shows.
  const DisplayStringEntry* base = nullptr;
  // For a namespace without a suffix the base identity is the identity itself. The entry found
  // then either has the same source hash and is returned unchanged below, or is dropped as a base
  // and updated from the given source.
  if (GetTextIdentityTrackingMode() != 0) {
    WideString baseText = StringCopyWithoutBracketedSuffix(WideString(textNamespace.chars));
    const PooledTextKey baseNamespace =
        baseText.Len() > 0 ? PooledTextKey(std::move(baseText)) : PooledTextKey();
    base = displayStrings_.Find(TextIdentity{baseNamespace, key});
    // A base made from another source cannot lend its text; without a source any base will do.
    if (base != nullptr && source != nullptr && base->sourceHash != sourceHash) base = nullptr;
  }
  WideString baseShown;
  if (base != nullptr) baseShown = base->displayString->Get();
  const WideString* effectiveSource = base != nullptr ? &baseShown : source;

  if (DisplayStringEntry* entry = displayStrings_.Find(identity)) {
    // Only a given source changes an entry: a lookup without one (in any mode) must leave the
    // registered source hash, or later translations of the text would no longer apply.
    if (source != nullptr && entry->sourceHash != sourceHash) {
      entry->sourceHash = sourceHash;
      // The object is changed in place and not replaced, so whoever already holds it sees the new
      // text.
      DisplayString& shown = *entry->displayString;
      // A pseudo-localized text keeps its unmarked one, given back when the culture changes
      // (the base entry's, when it lends a marked text).
      if (!pseudoLocalize) {
        entry->auxiliaryText = WideString();
      } else if (base != nullptr && base->auxiliaryText.Count() >= 2) {
        entry->auxiliaryText = base->auxiliaryText;
      } else {
        entry->auxiliaryText = *effectiveSource;
      }
      {
        const std::lock_guard<std::mutex> writer(shown.WriterLock());
        shown.Publish(ShownText(*effectiveSource, pseudoLocalize));
      }
      // Comes after the publishing, so the change is recorded only once the new text is in place.
      NoteDisplayStringChanged(shown);
      KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"Display string of %ls %ls is now \"%ls\"",
               textNamespace.chars, key.chars, shown.Get().Chars());
      entry->builtInCultureFlag = builtInCulture ? 1 : 0;
    }
    return entry->displayString;
  }

  DisplayStringEntry entry;
  if (base != nullptr) {
    // Holds because a base with a different hash was dropped above.
    KEEL_CHECK_MSG(source == nullptr || base->sourceHash == sourceHash,
                   "a base entry of another source");
    // The base's text is taken as shown and not pseudo-localized again, since it would carry the
    // marks already. The object is a new one, because the reverse table maps each display string
    // to a single identity. The move leaves nothing behind for effectiveSource, which is not used
    // from here on.
    entry.displayString = MakeCounted<DisplayString>(std::move(baseShown));
    entry.originKey = base->originKey;
    entry.auxiliaryText = base->auxiliaryText;
    entry.sourceHash = base->sourceHash;
    entry.builtInCultureFlag = base->builtInCultureFlag;
  } else {
    if (GetInitialized() != 0) {
      KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"New display string %ls %ls \"%ls\"",
               textNamespace.chars, key.chars, source != nullptr ? source->Chars() : u"");
    }
    entry.displayString = MakeCounted<DisplayString>(
        source != nullptr ? ShownText(*source, pseudoLocalize) : WideString());
    if (source != nullptr && pseudoLocalize) entry.auxiliaryText = *source;
    // Stays 0 when no source was given. A later call with a source whose hash differs then takes
    // the update branch and fills in the empty text.
    entry.sourceHash = sourceHash;
    entry.builtInCultureFlag = builtInCulture ? 1 : 0;
  }
  CountedRef<DisplayString> result = entry.displayString;
  // The key is a bare pointer; the entry added next holds a counted reference that keeps the
  // object alive. The result is copied beforehand because the entry is moved away.
  identitiesByDisplayString_.Add(result.Get(), identity);
  displayStrings_.Add(identity, std::move(entry));
  return result;
}

// Never adds an entry. With a source, its hash must match the stored one, otherwise the result is
// null as for an unknown identity; a null source accepts whatever is registered.
CountedRef<DisplayString> LocalizationService::FindDisplayString(const PooledTextKey& textNamespace,
                                                                 const PooledTextKey& key,
                                                                 const WideString* source) const {
  ScopedLock lock(lock_);
  const DisplayStringEntry* entry = displayStrings_.Find(TextIdentity{textNamespace, key});
  if (entry == nullptr || (source != nullptr && SourceHash(source) != entry->sourceHash)) {
    return nullptr;
  }
  return entry->displayString;
}

// Both outputs keep their values when the display string is not registered.
bool LocalizationService::FindTextIdentityOfDisplayString(const DisplayString* displayString,
                                                          WideString& textNamespace,
                                                          WideString& key) const {
  PooledTextKey pooledNamespace;
  PooledTextKey pooledKey;
  if (!FindPooledIdentityOfDisplayString(displayString, pooledNamespace, pooledKey)) return false;
  textNamespace = WideString(pooledNamespace.chars);
  key = WideString(pooledKey.chars);
  return true;
}

bool LocalizationService::FindPooledIdentityOfDisplayString(const DisplayString* displayString,
                                                            PooledTextKey& textNamespace,
                                                            PooledTextKey& key) const {
  ScopedLock lock(lock_);
  const TextIdentity* identity = identitiesByDisplayString_.Find(displayString);
  if (identity == nullptr) return false;
  // Copied while the lock is held, since the pointer leads into a table that other threads may
  // change afterwards.
  textNamespace = identity->textNamespace;
  key = identity->key;
  return true;
}

// Marks the string with the current text revision. It takes no lock itself; FindOrAddDisplayString
// calls it with lock_ held.
void LocalizationService::NoteDisplayStringChanged(DisplayString& displayString) {
  displayString.NoteChanged(GetTextRevision());
}

uint16 LocalizationService::GetDisplayStringRevision(const DisplayString& displayString) const {
  return displayString.GetChangeRevision(GetTextRevision());
}

// An entry without an origin key gives false just as a missing one does, and out is left alone in
// both cases.
bool LocalizationService::FindOriginKeyText(const PooledTextKey& textNamespace,
                                            const PooledTextKey& key, WideString& out) const {
  ScopedLock lock(lock_);
  const DisplayStringEntry* entry = displayStrings_.Find(TextIdentity{textNamespace, key});
  if (entry == nullptr || entry->originKey.IsEmpty()) return false;
  if (out.Chars() != entry->originKey.chars) out = WideString(entry->originKey.chars);
  return true;
}

// The time logged includes waiting for the lock, as the clock starts before it is taken.
void LocalizationService::CompactTables() {
  const double start = PlatformSecondsNow();
  {
    // Trimming, not compaction: the tables rarely lose an element, so what they waste is the
    // room they grew into, and no element changes its place.
    ScopedLock lock(lock_);
    displayStrings_.Shrink();
    identitiesByDisplayString_.Shrink();
    GetKeyStringPool()->Compact();
  }
  KEEL_LOG(LocalizationLog, kLogLevelLog, u"Compacted the localization tables in %.3f ms",
           (PlatformSecondsNow() - start) * 1000.0);
}

void LocalizationService::LogMemoryUsage() const {
  ScopedLock lock(lock_);
  // An estimate from the capacity, so free slots count as well; the characters of the texts are
  // not included.
  KEEL_LOG(LocalizationLog, kLogLevelLog, u"Display strings: %d entries, about %lld bytes",
           displayStrings_.Count(),
           static_cast<long long>(displayStrings_.GetSlots().Capacity()) *
               static_cast<long long>(sizeof(DisplayStringEntry) + sizeof(TextIdentity) + 8));
  KEEL_LOG(LocalizationLog, kLogLevelLog, u"Identities by display string: %d entries, about %lld bytes",
           identitiesByDisplayString_.Count(),
           static_cast<long long>(identitiesByDisplayString_.GetSlots().Capacity()) *
               static_cast<long long>(sizeof(TextIdentity) + sizeof(void*) + 8));
}

int32 LocalizationService::GetDisplayStringCount() const {
  ScopedLock lock(lock_);
  return displayStrings_.Count();
}

// A result of 0 can also mean that there is no such entry.
uint8 LocalizationService::GetBuiltInCultureFlag(const PooledTextKey& textNamespace,
                                                 const PooledTextKey& key) const {
  ScopedLock lock(lock_);
  const DisplayStringEntry* entry = displayStrings_.Find(TextIdentity{textNamespace, key});
  return entry != nullptr ? entry->builtInCultureFlag : 0;
}

// Keeps the list in falling priority, with a newcomer behind those of equal priority. Into 10, 5,
// 5 a provider of 7 goes to index 1 and one of 5 to index 3.
void LocalizationService::RegisterProvider(const CountedRef<LocalizationProvider>& provider,
                                           bool reload) {
  KEEL_CHECK_MSG(!provider.IsEmpty(), "a null localization provider");
  const int32 priority = provider->GetPriority();
  {
    ScopedLock lock(lock_);
    int32 at = providers_.Count();
    while (at > 0 && providers_[at - 1]->GetPriority() < priority) --at;
    providers_.InsertUnset(at, 1);
    // The inserted slot holds no object yet, so the reference is constructed in place; an
    // assignment would first try to release whatever the raw memory contains.
    new (&providers_[at]) CountedRef<LocalizationProvider>(provider);
  }
  if (reload) ReloadForCurrentCulture();
}

// Returns a copy, so callers can go through it without the lock, and its references keep the
// providers alive meanwhile.
GrowableArray<CountedRef<LocalizationProvider>> LocalizationService::GetProviders() const {
  ScopedLock lock(lock_);
  return providers_;
}

// Asks the providers outside the lock, on the copied list. The set merges names that several
// providers offer, and the sort makes the result independent of the set's order. Earlier contents
// of out are dropped.
void LocalizationService::GetAvailableCultureNames(GrowableArray<WideString>& out,
                                                   uint8 flags) const {
  CultureNameSet names;
  for (const CountedRef<LocalizationProvider>& provider : GetProviders()) {
    KEEL_CHECK_MSG(!provider.IsEmpty(), "a null localization provider");
    provider->AddAvailableCultureNames(flags, names);
  }
  out.Reset(names.Count());
  for (WideString& name : names) out.Add(std::move(name));
  IntroSortStrings(out.Data(), out.Count());
}

LocalizationService* GetLocalizationService() {
  // Built on the first call, which the language makes safe across threads. The caller gets a
  // pointer to the one shared object and must not delete it.
  static LocalizationService service;
  return &service;
}

}  // namespace keel

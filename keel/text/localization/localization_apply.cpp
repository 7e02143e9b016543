// Applying loaded localization tables to the service's display strings: translations whose
// source hash matches replace the shown text in place, new identities get display strings,
// bracketed namespaces borrow their base's text, and native tables restore held-back texts.
#include <mutex>
#include <utility>

#include "keel/base/check.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/bracketed_suffix.h"
#include "keel/strings/string_hash.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/pseudo_localize.h"

namespace keel {
namespace {

// -markstaletranslations: a translation of another source marks the shown text instead of
// leaving it alone. Asked once.
bool MarkStaleTranslations() {
  static const bool on = CommandLineHasSwitch(CurrentCommandLine(), u"markstaletranslations");
  return on;
}

// Replaces the text inside the existing object, so everyone who holds a reference to the display
// string sees the new text. The text comes by value, so a caller may pass a copy of what the same
// string shows now.
void Show(DisplayString& display, WideString text) {
  const std::lock_guard<std::mutex> writer(display.WriterLock());
  display.Publish(std::move(text));
}

// Marks a copy of the text shown at this moment, not the source text, and publishes it in one step
// so readers never see it half changed.
void MarkStale(DisplayString& display) {
  WideString text(display.Get());
  PseudoLocalizeString(text);
  Show(display, std::move(text));
}

}  // namespace

// The caller holds lock_. Three steps run in a fixed order: table entries, then held-back texts
// (native only), then bracketed namespaces, which borrow whatever the first two left in their base
// entry. The table's texts are moved out, so it comes back empty.
void LocalizationService::ApplyTableLocked(LocalizationEntryTable& table, bool native,
                                           bool markStale) {
  // Room for the whole table at once, so the insertions below never rehash.
  const int32 n = table.Count();
  if (displayStrings_.Count() < n) {
    displayStrings_.Reserve(n);
    identitiesByDisplayString_.Reserve(n);
  }
  for (auto& pair : table) {
    LocalizationEntry& entry = pair.value;
    if (DisplayStringEntry* shown = displayStrings_.Find(pair.key)) {
      // Equal hashes mean the translation was made from the source this string was registered
      // with. A string registered from "Quit" ignores an entry translated from "Exit".
      if (entry.sourceHash == shown->sourceHash) {
        shown->builtInCultureFlag = 1;
        Show(*shown->displayString, std::move(entry.text));
        shown->originKey = entry.sourceFile;
        // Dropping the held-back text here keeps the restoring step below from overwriting the
        // native text just shown.
        if (native) shown->auxiliaryText.Reset();
      } else if (!native && markStale) {
        shown->builtInCultureFlag = 0;
        MarkStale(*shown->displayString);
        shown->originKey = PooledTextKey();
      }
      // A known identity keeps its display string whether or not the text was taken; only unknown
      // ones go on to the creation below.
      continue;
    }
    DisplayStringEntry created;
    created.displayString = MakeCounted<DisplayString>(std::move(entry.text));
    created.originKey = entry.sourceFile;
    created.sourceHash = entry.sourceHash;
    created.builtInCultureFlag = 1;
    // Must come before the next line, which moves the created entry away and its display string
    // reference with it. The two maps mirror each other, so an identity is added to both.
    identitiesByDisplayString_.Add(created.displayString.Get(), pair.key);
    displayStrings_.Add(pair.key, std::move(created));
  }
  table.Reset();

  if (native) {
    // Texts held back (by the built-in culture's pass) come back when no native text replaced
    // them; before the suffix pass, so that a tracked namespace takes its base entry's text as
    // it is given back, not the marked one.
    for (auto& pair : displayStrings_) {
      DisplayStringEntry& shown = pair.value;
      // Skips entries with nothing held back, including those a native text has just replaced.
      if (shown.auxiliaryText.Count() < 2) continue;
      // The flag and origin return to their defaults, whatever they were before the text was held
      // back.
      shown.builtInCultureFlag = 0;
      Show(*shown.displayString, std::move(shown.auxiliaryText));
      // Emptied so that a later native table does not restore the same text again.
      shown.auxiliaryText = WideString();
      shown.originKey = PooledTextKey();
    }
  }

  if (GetTextIdentityTrackingMode() != 0) {
    for (auto& pair : displayStrings_) {
      WideString stripped = StringCopyWithoutBracketedSuffix(WideString(pair.key.textNamespace.chars));
      // Nothing was stripped, so this is an ordinary namespace with no base to borrow from.
      if (WideString::Equals(stripped, WideString(pair.key.textNamespace.chars), false)) continue;
      // A namespace that consisted of the suffix alone has the empty namespace as its base.
      const PooledTextKey baseNamespace =
          stripped.Len() > 0 ? PooledTextKey(std::move(stripped)) : PooledTextKey();
      DisplayStringEntry& shown = pair.value;
      // Only looks up and never adds, so the map being walked does not change under the loop. For
      // the key Save in Menu plus a suffix, the base is Save in Menu.
      const DisplayStringEntry* base = displayStrings_.Find(TextIdentity{baseNamespace, pair.key.key});
      // The base's text fits only if both entries come from the same source text.
      if (base != nullptr && base->sourceHash == shown.sourceHash) {
        shown.builtInCultureFlag = 1;
        Show(*shown.displayString, WideString(base->displayString->Get()));
        shown.originKey = base->originKey;
        if (native) shown.auxiliaryText.Reset();
      } else if (!native && markStale) {
        shown.builtInCultureFlag = 0;
        MarkStale(*shown.displayString);
        shown.originKey = PooledTextKey();
      }
    }
  }

}

void LocalizationService::ApplyLocalizationTable(LocalizationEntryTable& table, bool advanceRevision) {
  const bool markStale = MarkStaleTranslations();
  {
    ScopedLock lock(lock_);
    ApplyTableLocked(table, false, markStale);
  }
  // Advanced after the lock is released and the texts are in place, so whoever notices the new
  // revision finds them.
  if (advanceRevision) AdvanceTextRevision();
}

// Stale marking is off for native tables whatever the command line says.
void LocalizationService::ApplyNativeTable(LocalizationEntryTable& table, bool advanceRevision) {
  {
    ScopedLock lock(lock_);
    ApplyTableLocked(table, true, false);
  }
  if (advanceRevision) AdvanceTextRevision();
}

void LocalizationService::ApplyLocalizationTableCopy(const LocalizationEntryTable& table) {
  // Applying moves the texts out and empties the table, so the caller's const table needs a copy.
  LocalizationEntryTable copy(table);
  ApplyLocalizationTable(copy, true);
}

void LocalizationService::ApplyLocalizationTableFile(const WideString& path) {
  LocalizationEntryTable table;
  LoadLocalizationTableFile(table, path, 0);
  ApplyLocalizationTableCopy(table);
}

// Holds back what each string shows, then marks it. A second call without a native table in
// between would hold back the marked text and lose the real one; LoadForCultureChain avoids this
// by applying the native table first.
void LocalizationService::PseudoLocalizeForBuiltInCulture() {
  ScopedLock lock(lock_);
  for (auto& pair : displayStrings_) {
    DisplayStringEntry& shown = pair.value;
    shown.builtInCultureFlag = 1;
    shown.auxiliaryText = WideString(shown.displayString->Get());
    MarkStale(*shown.displayString);
  }
}

// Succeeds when the pair is new or already registered exactly so. It refuses when the identity
// belongs to another display string or this string has another identity, which keeps the two maps
// one to one.
bool LocalizationService::RegisterDisplayString(const CountedRef<DisplayString>& displayString,
                                                const PooledTextKey& textNamespace,
                                                const PooledTextKey& key) {
  const TextIdentity identity{textNamespace, key};
  ScopedLock lock(lock_);
  const DisplayStringEntry* existing = displayStrings_.Find(identity);
  if (existing != nullptr && existing->displayString.Get() != displayString.Get()) return false;
  const TextIdentity* registered = identitiesByDisplayString_.Find(displayString.Get());
  if (registered != nullptr && !(*registered == identity)) return false;
  DisplayStringEntry entry;
  entry.displayString = displayString;
  // The current text is taken as the source, so a string should be registered while it still shows
  // its source text.
  entry.sourceHash = StringCrc32(displayString->Get().Chars(), 0);
  displayStrings_.Add(identity, std::move(entry));
  identitiesByDisplayString_.Add(displayString.Get(), identity);
  return true;
}

// Changes the text and, if needed, the identity of a registered string. Returns false with nothing
// changed when another entry holds the new identity.
bool LocalizationService::RebindDisplayString(const CountedRef<DisplayString>& displayString,
                                              const WideString& newText,
                                              const PooledTextKey& textNamespace,
                                              const PooledTextKey& key) {
  const TextIdentity identity{textNamespace, key};
  ScopedLock lock(lock_);
  TextIdentity* registered = identitiesByDisplayString_.Find(displayString.Get());
  KEEL_CHECK_MSG(registered != nullptr, "rebinding a display string that is not registered");
  if (*registered == identity) {
    Show(*displayString, WideString(newText));
    NoteDisplayStringChanged(*displayString);
    return true;
  }
  if (displayStrings_.Find(identity) != nullptr) return false;
  const TextIdentity old = *registered;
  // The entry moves as a whole, so its source hash, origin and held-back text follow the string to
  // the new identity.
  DisplayStringEntry moved;
  KEEL_CHECK_MSG(displayStrings_.RemoveAndCopyOut(old, moved), "a registered display string without its entry");
  displayStrings_.Add(identity, std::move(moved));
  Show(*displayString, WideString(newText));
  NoteDisplayStringChanged(*displayString);
  // Replaces the old identity recorded for this string, which brings both maps back into
  // agreement.
  identitiesByDisplayString_.Add(displayString.Get(), identity);
  return true;
}

void LocalizationService::LoadForCultureChain(const GrowableArray<WideString>& chain, uint8 flags,
                                              bool builtInCulture) {
  if (chain.Count() == 0) return;
  const bool builtIn = builtInCulture;
  // The built-in culture marks native texts, so they are loaded even if the caller did not ask for
  // them.
  if (builtIn) flags |= kLocalizationLoadNative;
  LocalizationEntryTable native;
  LocalizationEntryTable localized;
  for (const CountedRef<LocalizationProvider>& provider : GetProviders()) {
    KEEL_CHECK_MSG(!provider.IsEmpty(), "a null localization provider");
    provider->LoadLocalizationEntries(flags, chain, native, localized);
  }
  // Applied even when empty, because this step also restores texts held back by an earlier
  // built-in pass. It must precede both branches below.
  ApplyNativeTable(native, false);
  if (builtIn) {
    PseudoLocalizeForBuiltInCulture();
  } else if (localized.Count() > 0) {
    // No revision advance here or above; the single one at the end covers the whole load.
    ApplyLocalizationTable(localized, false);
  }
  AdvanceTextRevision();
}

void LocalizationService::ReloadForCurrentCulture() {
  const GrowableArray<WideString> chain = LocalizationCurrentLanguageChain();
  if (chain.Count() == 0) return;
  LoadForCultureChain(chain,
                      kLocalizationLoadNative | kLocalizationLoadApplication | kLocalizationLoadCore |
                          kLocalizationLoadAdditional,
                      LocalizationBuiltInCultureIsCurrent());
}

}  // namespace keel

// The localization service: the process-wide owner of the display strings of keyed texts,
// one per text identity, and of the text revision that tells every text to rebuild.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/localization/localization_provider.h"

namespace keel {

// The process-wide mode flag the host sets (also met as HostModeFlag); the library only reads
// it. While it is 0, texts from plain strings are culture-invariant and generated texts are
// flagged as generated.
uint8 GetTextIdentityTrackingMode();
void SetTextIdentityTrackingMode(uint8 mode);

struct DisplayStringEntry {
  CountedRef<DisplayString> displayString;
  PooledTextKey originKey;
  WideString auxiliaryText;
  uint32 sourceHash = 0;  // StringCrc32 of the source registered with, 0 without a source
  uint8 builtInCultureFlag = 0;
};

class FileLocalizationProvider;
class LocalizationContentSource;
class LocalizationEntryFields;
class RuntimeLocalizationProvider;

// Whether -pseudoloc is on the command line: asked once, the first time after the command line
// is set; off before.
bool PseudoLocalizationSwitchIsOn();

// Any thread may use the service; its lock (re-entrant) guards the maps and the provider list,
// the text revision is read without it.
class LocalizationService {
 public:
  LocalizationService();
  ~LocalizationService();
  LocalizationService(const LocalizationService&) = delete;
  LocalizationService& operator=(const LocalizationService&) = delete;

  // 1 once the data of the current culture has been loaded; while it is 0, find-or-add makes
  // no built-in-culture test and logs no new entries.
  uint8 GetInitialized() const { return initialized_.load(std::memory_order_acquire); }
  void SetInitialized(uint8 value) { initialized_.store(value, std::memory_order_release); }

  uint16 GetTextRevision() const { return textRevision_.load(std::memory_order_acquire); }
  // Raises the revision, skipping 0, then broadcasts textRevisionChanged outside the lock.
  void AdvanceTextRevision();
  // Listeners are added and removed on one thread at a time.
  CallbackList<void()>& TextRevisionChanged() { return textRevisionChanged_; }

  // The display string of the identity, registered on first use with a copy of the source
  // (empty without one). A registered source that differs replaces the text in place and
  // raises the string's change counter. An identity with empty namespace and key gets a
  // fresh unregistered copy every time. While the tracking mode is on, a namespace with a
  // bracketed suffix shares the text of its base namespace's entry. New and changed texts are
  // pseudo-localized while the built-in culture is current or -pseudoloc is on.
  CountedRef<DisplayString> FindOrAddDisplayString(const PooledTextKey& textNamespace,
                                                   const PooledTextKey& key,
                                                   const WideString* source);
  // The registered display string, or null when none is or a given source differs.
  CountedRef<DisplayString> FindDisplayString(const PooledTextKey& textNamespace,
                                              const PooledTextKey& key,
                                              const WideString* source) const;
  bool FindTextIdentityOfDisplayString(const DisplayString* displayString,
                                       WideString& textNamespace, WideString& key) const;
  bool FindPooledIdentityOfDisplayString(const DisplayString* displayString,
                                         PooledTextKey& textNamespace, PooledTextKey& key) const;

  // The change counter of a display string changed in place since the last advance (also met
  // as TextData::GetLocalRevision); 0 when it has not changed since.
  void NoteDisplayStringChanged(DisplayString& displayString);
  uint16 GetDisplayStringRevision(const DisplayString& displayString) const;

  // The path of the table file whose text the identity's display string shows; false when
  // none is registered or it shows no file's text.
  bool FindOriginKeyText(const PooledTextKey& textNamespace, const PooledTextKey& key,
                         WideString& out) const;

  int32 GetDisplayStringCount() const;
  // 1 while the identity's display string holds a localized text (of a table, or the
  // built-in culture's marked text); 0 when it has none or no entry exists.
  uint8 GetBuiltInCultureFlag(const PooledTextKey& textNamespace, const PooledTextKey& key) const;

  // The providers, highest priority first: the runtime provider (1000) and the file provider
  // (0) from the start, then those registered (equal priorities in order of registration).
  // With reload, the current language's data is loaded again (ReloadForCurrentCulture).
  void RegisterProvider(const CountedRef<LocalizationProvider>& provider, bool reload = false);
  // A copy of the list, so that registrations on other threads do not disturb a walk.
  GrowableArray<CountedRef<LocalizationProvider>> GetProviders() const;
  const CountedRef<FileLocalizationProvider>& GetFileProvider() const { return fileProvider_; }
  const CountedRef<RuntimeLocalizationProvider>& GetRuntimeProvider() const {
    return runtimeProvider_;
  }
  // The cultures the providers have data for in the categories of flags (each name once,
  // ignoring case), sorted.
  void GetAvailableCultureNames(GrowableArray<WideString>& out, uint8 flags) const;
  // Drops the spare room of the maps and of the key string pool, and logs the time it took.
  void CompactTables();
  // Logs the approximate size and the live count of each map.
  void LogMemoryUsage() const;

  // Applying loaded tables (localization_apply.cpp). A translation whose source hash is the
  // registered one replaces the shown text in place; another is left alone (or, with
  // -markstaletranslations, marked); a new identity gets a display string. The table is left
  // empty. With advanceRevision the text revision moves afterwards.
  void ApplyLocalizationTable(LocalizationEntryTable& table, bool advanceRevision);
  // The native twin: texts held back by the built-in culture's pass come back where the table
  // has none.
  void ApplyNativeTable(LocalizationEntryTable& table, bool advanceRevision);
  void ApplyLocalizationTableCopy(const LocalizationEntryTable& table);
  // One file (a missing one applies nothing), then an advance.
  void ApplyLocalizationTableFile(const WideString& path);
  // Every display string pseudo-localized, its text held back for the next native apply.
  void PseudoLocalizeForBuiltInCulture();
  // Binds an existing display string to the identity; false when either is bound elsewhere.
  bool RegisterDisplayString(const CountedRef<DisplayString>& displayString,
                             const PooledTextKey& textNamespace, const PooledTextKey& key);
  // Moves a registered display string (a checked error otherwise) to the identity with a new
  // text; false when the identity is taken by another.
  bool RebindDisplayString(const CountedRef<DisplayString>& displayString, const WideString& newText,
                           const PooledTextKey& textNamespace, const PooledTextKey& key);
  // Asks every provider for the chain's entries, applies the native table, then the localized
  // one (or, for the built-in culture, pseudo-localizes), then advances the revision once.
  void LoadForCultureChain(const GrowableArray<WideString>& chain, uint8 flags, bool builtInCulture);
  // Every category loaded for the current language's chain; nothing while no culture manager
  // answers.
  void ReloadForCurrentCulture();

  // Run-time entries (localization_runtime_entries.cpp). Each entry with a key and a source is
  // stored by the runtime provider (others are skipped); with applyNow the display strings of
  // their identities take, for the current language, the translation of the first culture of
  // its chain that has one, else the source string (nothing for an entry that gives
  // translations only), and the text revision moves.
  void RegisterEntryInfos(const LocalizationEntryFields* const* entries, int32 count, bool applyNow);
  void RegisterEntryInfo(const LocalizationEntryFields& entry, bool applyNow);

  // Content announced by a content source (localization_content.cpp): its id is remembered for
  // later loads and, once the service is loaded, the translation files of the application's
  // content directories for that id are applied at once (or everything is reloaded when a
  // provider above the file provider asks for it).
  void OnLocalizationContentAdded(LocalizationContentSource& source, uint64 context0,
                                  uint64 context1);

 private:
  void ApplyTableLocked(LocalizationEntryTable& table, bool native, bool markStale);

  std::atomic<uint8> initialized_{0};
  mutable Lock lock_;
  std::atomic<uint16> textRevision_{0};
  HashMap<TextIdentity, DisplayStringEntry, TextIdentityRules> displayStrings_;
  HashMap<const DisplayString*, TextIdentity> identitiesByDisplayString_;
  CallbackList<void()> textRevisionChanged_;
  GrowableArray<CountedRef<LocalizationProvider>> providers_;
  CountedRef<FileLocalizationProvider> fileProvider_;
  CountedRef<RuntimeLocalizationProvider> runtimeProvider_;
};

// The process-wide service, made on first use (after the key string pool, so destroyed
// before it).
LocalizationService* GetLocalizationService();

// The revision of the process-wide service.
inline uint16 CurrentTextRevision() { return GetLocalizationService()->GetTextRevision(); }

}  // namespace keel

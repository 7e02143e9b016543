// The localization service: the process-wide owner of the display strings of keyed texts,
// one per text identity, and of the text revision that tells every text to rebuild.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/key_string_pool.h"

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

// Any thread may use the service; its lock guards the maps, the text revision is read
// without it.
class LocalizationService {
 public:
  LocalizationService();
  ~LocalizationService();
  LocalizationService(const LocalizationService&) = delete;
  LocalizationService& operator=(const LocalizationService&) = delete;

  uint16 GetTextRevision() const { return textRevision_.load(std::memory_order_acquire); }
  // Raises the revision, skipping 0, then broadcasts textRevisionChanged outside the lock.
  void AdvanceTextRevision();
  // Listeners are added and removed on one thread at a time.
  CallbackList<void()>& TextRevisionChanged() { return textRevisionChanged_; }

  // The display string of the identity, registered on first use with a copy of the source
  // (empty without one). A registered source that differs replaces the text in place and
  // raises the string's change counter. An identity with empty namespace and key gets a
  // fresh unregistered copy every time.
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
  // Drops the spare room of the maps and of the key string pool, and logs the time it took.
  void CompactTables();
  // Logs the approximate size and the live count of each map.
  void LogMemoryUsage() const;

 private:
  mutable Lock lock_;
  std::atomic<uint16> textRevision_{0};
  HashMap<TextIdentity, DisplayStringEntry, TextIdentityRules> displayStrings_;
  HashMap<const DisplayString*, TextIdentity> identitiesByDisplayString_;
  CallbackList<void()> textRevisionChanged_;
};

// The process-wide service, made on first use (after the key string pool, so destroyed
// before it).
LocalizationService* GetLocalizationService();

// The revision of the process-wide service.
inline uint16 CurrentTextRevision() { return GetLocalizationService()->GetTextRevision(); }

}  // namespace keel

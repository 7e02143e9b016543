// The localization service: display strings, identities and the text revision.
#include "keel/text/localization/localization_service.h"

#include <mutex>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/strings/string_hash.h"

namespace keel {
namespace {

std::atomic<uint8> textIdentityTrackingMode{0};

uint16 NextRevision(uint16 revision) {
  const uint16 next = static_cast<uint16>(revision + 1);
  return next == 0 ? 1 : next;
}

uint32 SourceHash(const WideString* source) {
  return source != nullptr ? StringCrc32(source->Chars(), 0) : 0;
}

CountedRef<DisplayString> MakeDisplayString(const WideString* source) {
  return MakeCounted<DisplayString>(source != nullptr ? WideString(*source) : WideString());
}

}  // namespace

uint8 GetTextIdentityTrackingMode() { return textIdentityTrackingMode.load(std::memory_order_relaxed); }
void SetTextIdentityTrackingMode(uint8 mode) {
  textIdentityTrackingMode.store(mode, std::memory_order_relaxed);
}

LocalizationService::LocalizationService() { GetKeyStringPool(); }

LocalizationService::~LocalizationService() = default;

void LocalizationService::AdvanceTextRevision() {
  {
    ScopedLock lock(lock_);
    textRevision_.store(NextRevision(textRevision_.load(std::memory_order_relaxed)),
                        std::memory_order_release);
  }
  textRevisionChanged_.Broadcast();
}

CountedRef<DisplayString> LocalizationService::FindOrAddDisplayString(
    const PooledTextKey& textNamespace, const PooledTextKey& key, const WideString* source) {
  if (textNamespace.IsEmpty() && key.IsEmpty()) return MakeDisplayString(source);
  const uint32 sourceHash = SourceHash(source);
  const TextIdentity identity{textNamespace, key};
  ScopedLock lock(lock_);
  if (DisplayStringEntry* entry = displayStrings_.Find(identity)) {
    if (entry->sourceHash != sourceHash && source != nullptr) {
      entry->sourceHash = sourceHash;
      DisplayString& shown = *entry->displayString;
      {
        const std::lock_guard<std::mutex> writer(shown.WriterLock());
        shown.Publish(WideString(*source));
      }
      NoteDisplayStringChanged(shown);
      KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"Display string of %ls %ls is now \"%ls\"",
               textNamespace.chars, key.chars, source->Chars());
      entry->builtInCultureFlag = 0;
    }
    return entry->displayString;
  }
  KEEL_LOG(LocalizationLog, kLogLevelVerbose, u"New display string %ls %ls \"%ls\"",
           textNamespace.chars, key.chars, source != nullptr ? source->Chars() : u"");
  DisplayStringEntry entry;
  entry.displayString = MakeDisplayString(source);
  entry.sourceHash = sourceHash;
  CountedRef<DisplayString> result = entry.displayString;
  identitiesByDisplayString_.Add(result.Get(), identity);
  displayStrings_.Add(identity, std::move(entry));
  return result;
}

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
  textNamespace = identity->textNamespace;
  key = identity->key;
  return true;
}

void LocalizationService::NoteDisplayStringChanged(DisplayString& displayString) {
  displayString.NoteChanged(GetTextRevision());
}

uint16 LocalizationService::GetDisplayStringRevision(const DisplayString& displayString) const {
  return displayString.GetChangeRevision(GetTextRevision());
}

bool LocalizationService::FindOriginKeyText(const PooledTextKey& textNamespace,
                                            const PooledTextKey& key, WideString& out) const {
  ScopedLock lock(lock_);
  const DisplayStringEntry* entry = displayStrings_.Find(TextIdentity{textNamespace, key});
  if (entry == nullptr || entry->originKey.IsEmpty()) return false;
  if (out.Chars() != entry->originKey.chars) out = WideString(entry->originKey.chars);
  return true;
}

void LocalizationService::CompactTables() {
  const double start = PlatformSecondsNow();
  {
    ScopedLock lock(lock_);
    displayStrings_.Compact();
    identitiesByDisplayString_.Compact();
    GetKeyStringPool()->Compact();
  }
  KEEL_LOG(LocalizationLog, kLogLevelLog, u"Compacted the localization tables in %.3f ms",
           (PlatformSecondsNow() - start) * 1000.0);
}

void LocalizationService::LogMemoryUsage() const {
  ScopedLock lock(lock_);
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

LocalizationService* GetLocalizationService() {
  static LocalizationService service;
  return &service;
}

}  // namespace keel

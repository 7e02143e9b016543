/*
 * Keeps one id per user in the persistent value store and caches it in the process after the first
 * successful read or write. The lower-case text is derived from that id, while the second stored
 * text goes straight to the store without the cache or the lock.
 */
#include "keel/platform/machine_identity.h"

#include "keel/base/character_class.h"
#include "keel/base/lock.h"
#include "keel/platform/persistent_value_store.h"

namespace keel {
namespace {

constexpr const char16* kStore = u"KeelShared";
constexpr const char16* kSection = u"Keel.Machine.Identity.Ids";
constexpr const char16* kMachineIdKey = u"MachineId";
constexpr const char16* kIdentityTextKey = u"AccountId";

// The cached id: valid once it was read or stored. Guarded, so that no reader sees half an id.
Lock& IdentityLock() {
  static Lock lock;
  return lock;
}
UniqueId g_machineId;

}  // namespace

UniqueId* GetStoredMachineIdentity(UniqueId* out) {
  // Held across the read, the creation and the write, so that two threads cannot each make an id
  // and store different ones.
  ScopedLock hold(IdentityLock());
  if (!g_machineId.IsValid()) {
    UniqueIdText text;
    const int32 length =
        ReadPersistentValue(kStore, kSection, kMachineIdKey, text.units, 33);
    UniqueId stored;
    // The text buffer holds 32 digits and the terminator. A stored text of another length, one
    // that does not parse and the all-zero id all lead to a new id.
    if (length == 32 && ParseUniqueIdText(text.units, &stored) && stored.IsValid()) {
      g_machineId = stored;
    } else {
      UniqueId created;
      CreateRandomUniqueId(&created);
      UniqueIdToText(created, &text);
      // The new id is cached only once it is stored; otherwise a later run would report a
      // different one.
      if (WritePersistentValue(kStore, kSection, kMachineIdKey, text.units)) g_machineId = created;
    }
  }
  *out = g_machineId;
  return out;
}

void MachineIdentityText(UniqueIdText* out) {
  UniqueId id;
  GetStoredMachineIdentity(&id);
  if (!id.IsValid()) {
    out->units[0] = 0;
    return;
  }
  UniqueIdToText(id, out);
  for (char16& unit : out->units) unit = ToLowerAscii(unit);
}

int32 ReadStoredIdentityText(char16* out, int32 capacity) {
  return ReadPersistentValue(kStore, kSection, kIdentityTextKey, out, capacity);
}

bool WriteStoredIdentityText(const char16* text) {
  return WritePersistentValue(kStore, kSection, kIdentityTextKey, text);
}

}  // namespace keel

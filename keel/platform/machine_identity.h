// The machine's persistent identity: an id made once and kept in the per-user value store, so
// that every run for this user on this machine reports the same one; and a second stored text.
#pragma once

#include "keel/base/unique_id.h"

namespace keel {

// The stored id, made and stored at the first call when the store holds none. While the store
// cannot be written the result is the invalid id and every call tries again. Returns out.
UniqueId* GetStoredMachineIdentity(UniqueId* out);
// Its text in lower case; empty when the id is invalid.
void MachineIdentityText(UniqueIdText* out);

// The identity text stored beside the id, as ReadPersistentValue gives it: its whole length,
// or -1 (out unchanged) when none is stored.
int32 ReadStoredIdentityText(char16* out, int32 capacity);
bool WriteStoredIdentityText(const char16* text);

}  // namespace keel

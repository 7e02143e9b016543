// UniqueId, the library's 16-byte identifier: new ids made in the process, random ids from the
// id service, their 32-digit text form, and the id of the current run.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Four 32-bit words; all zero is the invalid id (no id).
struct UniqueId {
  uint32 a = 0;
  uint32 b = 0;
  uint32 c = 0;
  uint32 d = 0;

  bool IsValid() const { return (a | b | c | d) != 0; }
  bool operator==(const UniqueId&) const = default;
};

// The text form: the four words as 32 upper-case hexadecimal digits, terminated.
struct UniqueIdText {
  char16 units[33];
};

// A new id, unique within the process (a sequence number and a time estimate; safe from any
// thread) and very likely across machines.
void NewUniqueId(UniqueId* out);
// The id service: a random RFC 4122 version-4 id from the kernel's random source (its text is
// the UUID's 32 digits). Falls back to NewUniqueId when the kernel gives no random bytes.
void CreateRandomUniqueId(UniqueId* out);

void UniqueIdToText(const UniqueId& id, UniqueIdText* out);
// Exactly 32 hexadecimal digits of either case; false, with *out unchanged, for anything else.
bool ParseUniqueIdText(const char16* text, UniqueId* out);

// The text of the id made once for this run of the process.
void RunIdText(UniqueIdText* out);

}  // namespace keel

// IdentityRecord: a 16-byte identifier kept with a value, a count, a 64-bit datum and a name;
// a plain 48-byte record that arrays copy as a block.
#pragma once

#include <type_traits>

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/base/unique_id.h"

namespace keel {

struct IdentityRecord {
  UniqueId id;
  int32 value = 0;
  // 1 for a record made from its fields; what it counts afterwards is the owner's business.
  int32 count = 0;
  uint64 data = 0;
  NameValue name;

  // Every field zero (the count too, so that no field of a new record is left unset).
  IdentityRecord() = default;
  IdentityRecord(const UniqueId& id, int32 value, uint64 data, const NameValue& name)
      : id(id), value(value), count(1), data(data), name(name) {}
};

static_assert(sizeof(IdentityRecord) == 48 && std::is_trivially_copyable_v<IdentityRecord>,
              "arrays of identity records are copied as blocks of 48 bytes");

}  // namespace keel

/*
 * Packs a literal's address and a mark into one 64-bit field and stores the identifier of its name
 * beside it; Text undoes the packing, which turns the zero of an unfilled record into null.
 */
#include "keel/startup/static_name_record.h"

#include "keel/base/check.h"
#include "keel/base/name_value.h"

namespace keel {

const char16* StaticNameRecord::Text() const {
  return reinterpret_cast<const char16*>(static_cast<uintptr_t>(text & ~kWideLiteralBit));
}

int32 ComputeLiteralValue(const char16* text, int32 length) {
  return static_cast<int32>(NameValue::FromUnits(text, length, NameMode::kAdd).id);
}

void FillStaticNameRecord(StaticNameRecord* record, const char16* literal, int32 length) {
  KEEL_CHECK(literal != nullptr && length >= 0 && literal[length] == 0);
  // User-space addresses on x86-64 never use bit 63, so the mark cannot hide address bits.
  const uint64 address = static_cast<uint64>(reinterpret_cast<uintptr_t>(literal));
  KEEL_CHECK((address & StaticNameRecord::kWideLiteralBit) == 0);
  record->text = address | StaticNameRecord::kWideLiteralBit;
  record->value = ComputeLiteralValue(literal, length);
  // Set after the checks and the name lookup, so a check that throws leaves the record unready.
  record->ready = 1;
}

}  // namespace keel

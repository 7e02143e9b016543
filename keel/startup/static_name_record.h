// StaticNameRecord: a global pairing a UTF-16 literal with the value of its name, computed
// once while the library starts so that readers find it ready.
#pragma once

#include "keel/base/types.h"

namespace keel {

// All zero until filled; filled once by its start-up initialiser and never changed after.
struct StaticNameRecord {
  // The literal's address with bit 63 set; the bit marks the text as a wide literal.
  uint64 text = 0;
  int32 value = 0;
  uint8 ready = 0;

  static constexpr uint64 kWideLiteralBit = uint64{1} << 63;

  // The literal (bit 63 cleared); null while the record is not filled.
  const char16* Text() const;
};

// The value of a record's literal: the identifier of the name of those length units, added to
// the name table when absent. Names compare without case and a trailing "_<number>" is not
// part of the identifier, so "Door", "DOOR" and "Door_2" share a value. A literal too long to
// be a name is a checked error.
int32 ComputeLiteralValue(const char16* text, int32 length);

// Fills a record from a literal of length units followed by a zero unit.
void FillStaticNameRecord(StaticNameRecord* record, const char16* literal, int32 length);

// A record filled from a literal: `StaticNameRecord DoorName = MakeStaticNameRecord(u"Door");`
// defines a global whose start-up initialiser fills it.
template <int32 N>
StaticNameRecord MakeStaticNameRecord(const char16 (&literal)[N]) {
  StaticNameRecord record;
  FillStaticNameRecord(&record, literal, N - 1);
  return record;
}

}  // namespace keel

// The entries of the small binary state file and their stream forms: each entry three numbers
// and an array of items, in the array form of the container serial forms.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/serial_stream.h"

namespace keel {

// Also met as StateSubRecord. In the stream: itemA, itemB, itemC, itemD, 24 bytes.
struct StateFileItem {
  int32 itemA = 0;
  int64 itemB = 0;
  int64 itemC = 0;
  int32 itemD = 0;
};

// Also met as StateRecord. In the stream: valueA, valueB, valueC (20 bytes), then the items.
struct StateFileEntry {
  int64 valueA = 0;
  int64 valueB = 0;
  int32 valueC = 0;
  GrowableArray<StateFileItem> items;
};

// Each number goes through the stream's typed transfer of its width, so a byte-swapping
// stream reverses every field on its own. A loaded array replaces the target only when the
// whole load succeeded; with size limits on at most 0x66666 entries and 0x80000 items load.
SerialStream& SerializeStateFileItem(SerialStream& stream, StateFileItem& item);
SerialStream& SerializeStateFileEntry(SerialStream& stream, StateFileEntry& entry);
SerialStream& SerializeStateFileItems(SerialStream& stream, GrowableArray<StateFileItem>& items);
// Also met as RecordArraySerialize.
SerialStream& SerializeStateFileEntries(SerialStream& stream, GrowableArray<StateFileEntry>& entries);

}  // namespace keel

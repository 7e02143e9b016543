/*
 * Writes and reads the entries field by field, with nested arrays of items, through one set of
 * functions for both directions.
 */
#include "keel/config/state_file_entries.h"

#include "keel/containers/values/container_serial_forms.h"

namespace keel {

// Padding counts here: an item has 24 bytes of numbers but takes 32 in memory.
static_assert(sizeof(StateFileItem) == 32 && sizeof(StateFileEntry) == 40,
              "the size limits of the state file count elements of these sizes");

SerialStream& SerializeStateFileItem(SerialStream& stream, StateFileItem& item) {
  return stream << item.itemA << item.itemB << item.itemC << item.itemD;
}

SerialStream& SerializeStateFileEntry(SerialStream& stream, StateFileEntry& entry) {
  stream << entry.valueA << entry.valueB << entry.valueC;
  return SerializeStateFileItems(stream, entry.items);
}

SerialStream& SerializeStateFileItems(SerialStream& stream, GrowableArray<StateFileItem>& items) {
  // An item takes 24 bytes in the stream and 32 in memory; 0x80000 items make exactly 16 MiB.
  return SerializeArrayForm(stream, items, ElementCountBounds(24, sizeof(StateFileItem)),
                            [](SerialStream& s, StateFileItem& item) { SerializeStateFileItem(s, item); });
}

SerialStream& SerializeStateFileEntries(SerialStream& stream, GrowableArray<StateFileEntry>& entries) {
  // The limit of 0x66666 entries of 40 bytes gives 16777200 bytes, just under 16 MiB.
  return SerializeArrayForm(stream, entries, ElementCountBounds(24, sizeof(StateFileEntry)),
                            [](SerialStream& s, StateFileEntry& entry) { SerializeStateFileEntry(s, entry); });
}

}  // namespace keel

// Fuzz target of the archive form of string tables: any bytes, plain or byte-swapped (the
// first byte chooses). A failed load leaves the table as it was; a table read whole writes and
// reads back to the same entries and metadata.
#include <cstddef>
#include <cstdint>

#include "keel/strings/memory_stream.h"
#include "keel/text/localization/string_table_fuzz_testing.h"

namespace {

using namespace keel;
using namespace keel::fuzzing;

bool SameBytes(const GrowableArray<uint8>& a, const GrowableArray<uint8>& b) {
  if (a.Count() != b.Count()) return false;
  for (int32 i = 0; i < a.Count(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

GrowableArray<uint8> Save(LocalizationTable& table, bool swap) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetByteSwapping(swap);
  table.Serialize(writer);
  Require(!writer.HasError());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietLoadLogs();
  if (size == 0) return 0;
  const bool swap = (data[0] & 1) != 0;

  // A table that holds something before the load: a failed load must leave it so.
  CountedRef<LocalizationTable> table = MakeTableBeforeLoad(u"Fuzz");
  const GrowableArray<uint8> original = Save(*table, swap);

  MemoryReaderStream reader(data + 1, static_cast<int64>(size - 1));
  reader.SetByteSwapping(swap);
  table->Serialize(reader);
  if (reader.HasError()) {
    Require(SameBytes(Save(*table, swap), original));
    return 0;
  }

  const GrowableArray<uint8> bytes = Save(*table, swap);
  CountedRef<LocalizationTable> reread = MakeSharedLocalizationTable();
  MemoryReaderStream again(bytes);
  again.SetByteSwapping(swap);
  reread->Serialize(again);
  Require(!again.HasError());
  Require(WideString::Equals(table->GetNamespace(), reread->GetNamespace(), false));
  Require(SameEntries(*table, *reread));
  return 0;
}

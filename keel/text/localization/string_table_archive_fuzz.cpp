// Fuzz target of the archive form of string tables: any bytes, plain or byte-swapped (the
// first byte chooses). A failed load leaves the table as it was; a table read whole writes and
// reads back to the same entries and metadata.
#include <cstddef>
#include <cstdint>

#include "keel/base/log_channels.h"
#include "keel/strings/memory_stream.h"
#include "keel/text/localization/localization_table.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameTables(const LocalizationTable& a, const LocalizationTable& b) {
  if (a.GetEntryCount() != b.GetEntryCount() ||
      !WideString::Equals(a.GetNamespace(), b.GetNamespace(), false)) {
    return false;
  }
  bool same = true;
  auto visitEntry = [&](const WideString& key, const WideString& source) {
    WideString other;
    same = b.FindSourceString(key, &other) && WideString::Equals(other, source, false);
    auto visitMetadata = [&](const NameValue& name, const WideString& value) {
      same = same && WideString::Equals(b.FindString(key, name), value, false);
      return same;
    };
    if (same) a.ForEachMetadata(key, visitMetadata);
    return same;
  };
  a.ForEachEntry(visitEntry);
  return same;
}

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
  // Bad archives are expected here, not news.
  LocalizationLoadLog.level = 0;
  SystemLog.level = 0;
  if (size == 0) return 0;
  const bool swap = (data[0] & 1) != 0;

  // A table that holds something before the load: a failed load must leave it so.
  CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(u"Fuzz");
  table->SetEntry(u"before", u"kept");
  table->SetMetadata(u"before", NameValue::FromText(u"Note"), u"kept too");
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
  Require(SameTables(*table, *reread));
  Require(SameTables(*reread, *table));
  return 0;
}

// The archive form of a string table: its namespace, its entries (key and source) and its
// metadata. Loading registers every display string again.
#include <utility>

#include "keel/strings/serial_stream.h"
#include "keel/text/localization/localization_table.h"

namespace keel {
namespace {

// A count read from a stream is believed only as far as the bytes left could hold it (each
// element takes at least minimumBytes); otherwise the stream is failed.
bool ReadableCount(SerialStream& stream, int32 count, int64 minimumBytes) {
  if (!stream.HasError() && count >= 0 &&
      static_cast<int64>(count) * minimumBytes <= stream.RemainingBytes()) {
    return true;
  }
  stream.MarkFailed();
  return false;
}

}  // namespace

void LocalizationTable::Serialize(SerialStream& stream) {
  if (stream.IsLoading()) {
    // Everything is read first: a failed load leaves the table as it was.
    WideString textNamespace;
    int32 count = 0;
    stream << textNamespace << count;
    if (!ReadableCount(stream, count, 8)) return;
    GrowableArray<KeyedSource> entries;
    entries.ReserveAtLeast(count);
    for (int32 i = 0; i < count && !stream.HasError(); ++i) {
      KeyedSource pair;
      stream << pair.key << pair.source;
      if (!stream.HasError() && pair.key.Len() == 0) stream.MarkFailed();
      entries.Add(std::move(pair));
    }
    int32 keys = 0;
    stream << keys;
    if (!ReadableCount(stream, keys, 8)) return;
    MetadataByKey metadata;
    for (int32 i = 0; i < keys && !stream.HasError(); ++i) {
      WideString key;
      int32 names = 0;
      stream << key << names;
      if (!ReadableCount(stream, names, 8)) return;
      MetadataMap map;
      for (int32 j = 0; j < names && !stream.HasError(); ++j) {
        NameValue name;
        WideString value;
        stream << name << value;
        map.Add(name, std::move(value));
      }
      metadata.Add(std::move(key), std::move(map));
    }
    if (stream.HasError()) return;
    ReplaceContents(std::move(entries), std::move(metadata), &textNamespace);
    return;
  }
  ScopedLock entries(entriesLock_);
  ScopedLock metadata(metadataLock_);
  WideString textNamespace = namespaceName_;
  stream << textNamespace;
  if (!stream.IsSaving()) return;
  int32 count = entriesByKey_.Count();
  stream << count;
  for (auto& pair : entriesByKey_) {
    WideString key = pair.key;
    WideString source = pair.value->GetSourceString();
    stream << key << source;
  }
  int32 keys = metadataByKey_.Count();
  stream << keys;
  for (auto& keyed : metadataByKey_) {
    WideString key = keyed.key;
    int32 names = keyed.value.Count();
    stream << key << names;
    for (auto& pair : keyed.value) {
      NameValue name = pair.key;
      WideString value = pair.value;
      stream << name << value;
    }
  }
}

}  // namespace keel

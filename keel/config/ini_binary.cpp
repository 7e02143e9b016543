#include "keel/config/ini_binary.h"

#include <memory>

namespace keel {
namespace {

void SerializeFlag(SerialStream& stream, uint8& flag) {
  int32 word = flag != 0 ? 1 : 0;
  stream.Serialize(&word, 4);
  if (stream.IsLoading()) flag = word != 0 ? 1 : 0;
}

// The live count; on loading false (the stream failed) for a negative count or one that the
// bytes left cannot hold, each element taking at least minBytes.
bool SerializeCount(SerialStream& stream, int32& count, int32 minBytes) {
  stream.SerializeInt32(count);
  if (!stream.IsLoading()) return true;
  if (stream.HasError()) return false;
  const int64 remaining = stream.RemainingBytes();
  if (count < 0 || (remaining >= 0 && int64(count) * minBytes > remaining)) {
    stream.MarkFailed();
    return false;
  }
  return true;
}

// The memory a map's storage takes, reported to the stream's byte count.
template <typename Map>
void CountMapBytes(SerialStream& stream, const Map& map) {
  const auto& slots = map.GetSlots();
  using Element = typename Map::Element;
  stream.CountBytesOf(int64(slots.SlotCount()) * int64(sizeof(Element)), int64(slots.Capacity()) * int64(sizeof(Element)));
  const int64 words = (int64(slots.Capacity()) + 31) / 32;
  stream.CountBytesOf(words * 4, words * 4);
}

// A map of count elements: on saving each live pair through transfer(key, value); on loading
// the map is emptied and count pairs are read and added in order.
template <typename Map, typename Transfer>
void SerializeMap(SerialStream& stream, Map& map, int32 minElementBytes, bool multimap, Transfer transfer) {
  CountMapBytes(stream, map);
  int32 count = map.Count();
  if (!SerializeCount(stream, count, minElementBytes)) return;
  if (!stream.IsLoading()) {
    for (auto& pair : map) transfer(pair.key, pair.value);
    return;
  }
  map.Clear(count);
  for (int32 i = 0; i < count && !stream.HasError(); ++i) {
    typename Map::KeyType key{};
    typename Map::ValueType value{};
    transfer(key, value);
    if (stream.HasError()) break;
    if (multimap) {
      map.AddNew(std::move(key), std::move(value));
    } else {
      map.Add(std::move(key), std::move(value));
    }
  }
}

void SerializeElementKeys(SerialStream& stream, ElementKeyMap& map) {
  SerializeMap(stream, map, 8, false, [&](NameValue& key, WideString& field) { stream << key << field; });
}

SerialStream& SerializeDocumentAtDepth(SerialStream& stream, IniDocument& document, int32 depth);

}  // namespace

SerialStream& SerializeIniSection(SerialStream& stream, IniSection& section) {
  SerializeMap(stream, section.entries, 8, true, [&](NameValue& key, SettingValue& value) {
    stream << key << value.rawText;
    if (stream.IsLoading()) {
      value.resolvedText.Clear();
      ExpandMacros(value);
    }
  });
  SerializeElementKeys(stream, section.elementKeys);
  return stream;
}

namespace {

SerialStream& SerializeDocumentAtDepth(SerialStream& stream, IniDocument& document, int32 depth) {
  SerializeMap(stream, document.sections, 12, false, [&](WideString& name, IniSection& section) {
    stream << name;
    SerializeIniSection(stream, section);
  });
  SerializeFlag(stream, document.changed);
  SerializeFlag(stream, document.writeDisabled);
  stream << document.name;
  SerializeMap(stream, document.hierarchy.layers, 13, false, [&](int32& key, IniHierarchyEntry& entry) {
    stream.SerializeInt32(key);
    stream << entry.fileName;
    SerializeFlag(stream, entry.required);
    stream << entry.extraText;
  });
  stream.SerializeInt32(document.hierarchy.lastKey);
  stream << document.firstDirectory;
  uint8 hasBaseline = document.baselineDocument ? 1 : 0;
  SerializeFlag(stream, hasBaseline);
  if (hasBaseline != 0 && !stream.HasError()) {
    if (depth >= kMaxBaselineDepth) {
      stream.MarkFailed();
      return stream;
    }
    if (!document.baselineDocument) document.baselineDocument = std::make_unique<IniDocument>();
    SerializeDocumentAtDepth(stream, *document.baselineDocument, depth + 1);
  }
  stream << document.secondDirectory;
  stream << document.auxText;
  SerializeMap(stream, document.suffixElementKeys, 8, false, [&](WideString& suffix, ElementKeyMap& keys) {
    stream << suffix;
    SerializeElementKeys(stream, keys);
  });
  return stream;
}

}  // namespace

SerialStream& SerializeIniDocument(SerialStream& stream, IniDocument& document) {
  return SerializeDocumentAtDepth(stream, document, 0);
}

SerialStream& SerializeIniFileMap(SerialStream& stream, IniStore::FileMap& files) {
  SerializeMap(stream, files, 40, false, [&](WideString& fileName, std::unique_ptr<IniDocument>& document) {
    stream << fileName;
    if (!document) document = std::make_unique<IniDocument>();
    SerializeIniDocument(stream, *document);
  });
  return stream;
}

SerialStream& SerializeIniStore(SerialStream& stream, IniStore& store) {
  SerializeIniFileMap(stream, store.files);
  SerializeFlag(stream, store.fileOperationsDisabled);
  SerializeFlag(stream, store.readyForUse);
  stream.Serialize(&store.origin, 1);
  return stream;
}

}  // namespace keel

/*
 * Writes and reads sections, documents and the store field by field through one set of routines,
 * so the order of the calls is the layout itself and a call moved or added changes the form. The
 * store runs its file map, the map runs documents, and a document runs its sections and then
 * recurses into its baseline with a depth count.
 */
#include "keel/config/ini_binary.h"

#include <memory>

#include "keel/containers/values/container_serial_forms.h"

namespace keel {
namespace {

// The byte travels as a 4-byte word through the raw Serialize, and a nonzero word of whatever
// value reads back as 1.
void SerializeFlag(SerialStream& stream, uint8& flag) {
  int32 word = flag != 0 ? 1 : 0;
  stream.Serialize(&word, 4);
  if (stream.IsLoading()) flag = word != 0 ? 1 : 0;
}

// Each map with the fewest stream bytes one of its elements takes.
template <typename Map, typename Transfer>
void SerializeMap(SerialStream& stream, Map& map, int32 minElementBytes, bool multimap, Transfer transfer) {
  SerializeMapForm(stream, map, SetCountBounds<Map>(minElementBytes), multimap,
                   [&](SerialStream&, auto& key, auto& value) { transfer(key, value); });
}

SerialStream& SerializeDocumentAtDepth(SerialStream& stream, IniDocument& document, int32 depth);

}  // namespace

SerialStream& SerializeIniSection(SerialStream& stream, IniSection& section) {
  SerializeMap(stream, section.entries, 8, true, [&](NameValue& key, SettingValue& value) {
    stream << key << value.rawText;
    if (stream.IsLoading()) {
      // Only the raw text is in the stream, so the resolved text is worked out anew from it.
      value.resolvedText.Clear();
      ExpandMacros(value);
    }
  });
  SerializeNameKeyed(stream, section.elementKeys);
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
    // The outermost document has depth 0, so with a limit of 64 the document at depth 64 may exist
    // but may not have a baseline of its own. Saving is held to the same limit.
    if (depth >= kMaxBaselineDepth) {
      stream.MarkFailed();
      return stream;
    }
    if (!document.baselineDocument) document.baselineDocument = std::make_unique<IniDocument>();
    SerializeDocumentAtDepth(stream, *document.baselineDocument, depth + 1);
  }
  stream << document.secondDirectory;
  stream << document.auxText;
  SerializeSectionTable(stream, document.suffixElementKeys);
  return stream;
}

}  // namespace

SerialStream& SerializeIniDocument(SerialStream& stream, IniDocument& document) {
  return SerializeDocumentAtDepth(stream, document, 0);
}

SerialStream& SerializeIniFileMap(SerialStream& stream, IniStore::FileMap& files) {
  SerializeMap(stream, files, 40, false, [&](WideString& fileName, std::unique_ptr<IniDocument>& document) {
    stream << fileName;
    // The map holds documents by pointer, so there must be one before its fields can be read into
    // it.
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

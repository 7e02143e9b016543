/*
 * Reads and writes three kinds of text record through a structured view of a plain stream, with
 * one routine serving both directions. Each stream entry point opens the view, passes its root to
 * the routine for that record and closes the view. The group routine calls the other two for its
 * text and for each of its contexts. Failures are left in the stream's error state, which callers
 * must check.
 */
#include "keel/containers/values/text_catalog_forms.h"

#include "keel/containers/values/container_serial_forms.h"

namespace keel {
namespace {

// Field names of the forms.
constexpr const char16* kTextField = u"Text";
constexpr const char16* kMetadataField = u"Metadata";
constexpr const char16* kKeyField = u"Key";
constexpr const char16* kFirstFlagField = u"FirstFlag";
constexpr const char16* kSecondFlagField = u"SecondFlag";
constexpr const char16* kMetadataAField = u"MetadataA";
constexpr const char16* kMetadataBField = u"MetadataB";
constexpr const char16* kScopeField = u"Scope";
constexpr const char16* kContextsField = u"Contexts";

// Every map of a form nests as deep as a value may, below the form's own two levels.
constexpr int32 kFormViewDepth = 4 * (kMaxDynamicValueDepth + 1) + 8;

// The overload of SerializeStructured is picked by Form, so a new record type needs only its own
// overload to be used here.
template <typename Form>
SerialStream& SerializeThroughView(SerialStream& stream, Form& form) {
  StructuredSerialStream view(stream, kFormViewDepth);
  SerializeStructured(view.Root(), form);
  view.Close();
  return stream;
}

}  // namespace

void SerializeStructured(SerialNode node, TextWithMetadataForm& form) {
  const SerialRecord record = node.EnterRecord();
  record.EnterField(kTextField) << form.text;
  form.metadata.SerializeStructured(record.EnterField(kMetadataField));
}

void SerializeStructured(SerialNode node, TextGroupContextForm& form) {
  const SerialRecord record = node.EnterRecord();
  record.EnterField(kKeyField) << form.key;
  record.EnterField(kTextField) << form.text;
  record.EnterField(kFirstFlagField) << form.firstFlag;
  record.EnterField(kSecondFlagField) << form.secondFlag;
  form.metadataA.SerializeStructured(record.EnterField(kMetadataAField));
  form.metadataB.SerializeStructured(record.EnterField(kMetadataBField));
}

void SerializeStructured(SerialNode node, TextGroupForm& form) {
  const SerialRecord record = node.EnterRecord();
  record.EnterField(kScopeField) << form.scope;
  SerializeStructured(record.EnterField(kTextField), form.text);
  // Holds the number to write when saving; when loading, EnterArray puts the number read in its
  // place.
  int32 count = form.contexts.Count();
  SerialArray contexts = record.EnterField(kContextsField).EnterArray(count);
  if (node.HasError()) return;
  if (node.IsLoading()) {
    GrowableArray<TextGroupContextForm> loaded;
    // The count comes from the stream, so the space reserved goes through PresizeCount, and the
    // array then grows one element at a time as elements are read.
    loaded.SetCapacityExact(PresizeCount(count, sizeof(TextGroupContextForm)));
    for (int32 i = 0; i < count && !node.HasError(); ++i) {
      loaded.SetCount(i + 1, false);
      SerializeStructured(contexts.EnterElement(), loaded[i]);
    }
    // Elements are read into a separate array and moved over only when all succeeded, so a failure
    // at the second of two contexts also discards the first.
    if (!node.HasError()) form.contexts = std::move(loaded);
    return;
  }
  for (int32 i = 0; i < count; ++i) SerializeStructured(contexts.EnterElement(), form.contexts[i]);
}

SerialStream& TextWithMetadataFormSerialize(SerialStream& stream, TextWithMetadataForm& form) {
  return SerializeThroughView(stream, form);
}
SerialStream& TextGroupContextFormSerialize(SerialStream& stream, TextGroupContextForm& form) {
  return SerializeThroughView(stream, form);
}
SerialStream& TextGroupFormSerialize(SerialStream& stream, TextGroupForm& form) {
  return SerializeThroughView(stream, form);
}

}  // namespace keel

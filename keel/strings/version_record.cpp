/*
 * Turns a version record into text such as 5.3.2-1234+main and back, and serializes it. Text
 * formats hold that one string, other formats five separate fields. The plain stream function
 * wraps its stream and hands the root node to the structured one, so the choice of layout is made
 * in one place.
 */
#include "keel/strings/version_record.h"

#include "keel/strings/string_format.h"
#include "keel/strings/structured_serial_stream.h"

namespace keel {
namespace {

// Reads decimal digits up to a value of max; false when there are none or the value is larger.
bool ReadNumber(const char16*& at, uint32 max, uint32* out) {
  // With 64 bits the largest step, 4294967295 * 10 + 9, still fits, so the test against max sees
  // the true value; 32 bits would wrap.
  uint64 value = 0;
  const char16* start = at;
  while (*at >= u'0' && *at <= u'9') {
    value = value * 10 + static_cast<uint64>(*at - u'0');
    if (value > max) return false;
    ++at;
  }
  *out = static_cast<uint32>(value);
  return at != start;
}

}  // namespace

WideString VersionRecordToText(const VersionRecord& record) {
  const VersionNumber& v = record.version;
  return StringFormat(u"%u.%u.%u-%u+%s", uint32{v.major}, uint32{v.minor}, uint32{v.patch},
                      v.changeNumber, record.branchName);
}

// *out is written only once all four numbers and their separators have been read, so a failure
// leaves it as it was. The branch is all that follows the first '+', and may be empty.
bool VersionRecordFromText(const char16* text, VersionRecord* out) {
  if (text == nullptr) return false;
  const char16* at = text;
  uint32 major = 0, minor = 0, patch = 0, change = 0;
  if (!ReadNumber(at, 0xFFFF, &major) || *at++ != u'.') return false;
  if (!ReadNumber(at, 0xFFFF, &minor) || *at++ != u'.') return false;
  if (!ReadNumber(at, 0xFFFF, &patch) || *at++ != u'-') return false;
  if (!ReadNumber(at, 0xFFFFFFFFu, &change) || *at++ != u'+') return false;
  *out = VersionRecord(static_cast<uint16>(major), static_cast<uint16>(minor),
                       static_cast<uint16>(patch), change, WideString(at));
  return true;
}

void VersionRecordSerializeStructured(SerialNode node, VersionRecord& record) {
  if (!node.IsTextFormat()) {
    SerialRecord fields = node.EnterRecord();
    fields.EnterField(u"Major") << record.version.major;
    fields.EnterField(u"Minor") << record.version.minor;
    fields.EnterField(u"Patch") << record.version.patch;
    fields.EnterField(u"Changelist") << record.version.changeNumber;
    fields.EnterField(u"Branch") << record.branchName;
    return;
  }
  if (!node.IsLoading()) {
    WideString text = VersionRecordToText(record);
    node << text;
    return;
  }
  WideString text;
  node << text;
  // A text that does not parse leaves record unchanged and marks the stream as failed; after a
  // read error the text is not parsed at all.
  if (!node.HasError() && !VersionRecordFromText(text.Chars(), &record)) {
    node.Stream().MarkFailed();
  }
}

void VersionRecordSerialize(SerialStream& stream, VersionRecord& record) {
  StructuredSerialStream structured(stream);
  VersionRecordSerializeStructured(structured.Root(), record);
  structured.Close();
}

}  // namespace keel

/*
 * Turns a StateFileRecord into bytes and back, and places those bytes in a file under a base
 * directory. Saving and loading share the path check and SerializeStateFileRecord, so the two
 * directions cannot drift apart. Both work on a whole byte array in memory: the file is read
 * completely before parsing, and written only after the record was serialized without an error.
 */
#include "keel/config/state_file.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/config_file_io.h"
#include "keel/containers/values/container_serial_forms.h"
#include "keel/files/file_service.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/string_serial_form.h"

namespace keel {
namespace {

// False for a subject that would leave the base directory.
bool StateFilePath(WideString baseDirectory, const WideString& subject, WideString* out) {
  // An empty subject is refused too; it would put the file directly in the base directory.
  if (subject.IsEmpty() || subject.Chars()[0] == u'/' || subject.Chars()[0] == u'\\') return false;
  // Splitting at both separators catches a ".." behind either of them. Whole parts are compared,
  // so a name such as "a..b" is still allowed.
  GrowableArray<WideString> parts;
  const char16* separators[] = {u"/", u"\\"};
  subject.SplitToArray(parts, separators, 2, true);
  for (const WideString& part : parts) {
    if (WideString::Equals(part, WideString(u".."), false)) return false;
  }
  *out = baseDirectory.IsEmpty() ? UserStateDirectory() : std::move(baseDirectory);
  out->AppendPath(subject);
  if (!out->EndsWith(u"/", CaseMode::Sensitive)) out->AppendChar(u'/');
  out->AppendUnits(kStateFileName, WideString(kStateFileName).Len());
  return true;
}

}  // namespace

// The order of these steps is the file format, for loading as well as saving. Reordering them
// makes existing files unreadable.
void SerializeStateFileRecord(SerialStream& stream, StateFileRecord& record) {
  stream << record.headerName;
  stream << record.secondText;
  SerializeStateFileEntries(stream, record.entries);
  StringArraySerialize(stream, record.names);
}

bool LoadStateFile(WideString baseDirectory, WideString subject, const WideString& expectedName,
                   StateFileRecord* out) {
  WideString path;
  if (!StateFilePath(std::move(baseDirectory), subject, &path)) {
    KEEL_LOG(ConfigLog, kLogLevelWarning, u"The state file subject \"%s\" is refused", subject.Chars());
    return false;
  }
  if (FileService::Get()->FileByteCount(path.Chars()) <= 0) return false;
  GrowableArray<uint8> bytes;
  if (!LoadFileToBytes(path.Chars(), &bytes)) return false;
  return LoadStateFileFromBytes(bytes.Data(), bytes.Count(), false, expectedName, out);
}

bool LoadStateFileFromBytes(const uint8* data, int64 size, bool swapBytes, const WideString& expectedName,
                            StateFileRecord* out) {
  MemoryReaderStream reader(data, size);
  reader.SetPersistent(true);
  reader.SetByteSwapping(swapBytes);
  // The counts in the data are not to be relied on: the limits keep a damaged count from asking
  // for a huge array.
  reader.SetFlag(kSerialSizeLimits, true);
  // Read into a local record, so that an error halfway leaves out untouched.
  StateFileRecord loaded;
  SerializeStateFileRecord(reader, loaded);
  if (reader.HasError()) return false;
  // Compared before the move below, which takes the header name out of loaded.
  const bool accepted = WideString::Equals(loaded.headerName, expectedName, true);
  *out = std::move(loaded);
  return accepted;
}

bool SaveStateFile(WideString baseDirectory, WideString subject, const StateFileRecord& record) {
  WideString path;
  if (!StateFilePath(std::move(baseDirectory), subject, &path)) {
    KEEL_LOG(ConfigLog, kLogLevelWarning, u"The state file subject \"%s\" is refused", subject.Chars());
    return false;
  }
  GrowableArray<uint8> bytes;
  bool failed = false;
  {
    MemoryWriterStream writer(bytes);
    writer.SetPersistent(true);
    // The serializing function also loads, so it takes a record it may change; the copy keeps the
    // caller's record const.
    StateFileRecord copy(record);
    SerializeStateFileRecord(writer, copy);
    // Close runs first, so an error raised while closing is seen as well.
    failed = !writer.Close() || writer.HasError();
  }
  if (failed) {
    KEEL_LOG(ConfigLog, kLogLevelError, u"The state file could not be written");
    return false;
  }
  if (!SaveBytesToFile(bytes.Data(), bytes.Count(), path.Chars())) {
    KEEL_LOG(ConfigLog, kLogLevelError, u"The state file could not be saved");
    return false;
  }
  return true;
}

}  // namespace keel

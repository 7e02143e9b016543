/*
 * Keeps the crash properties, names and key tables in a fixed-layout record, and turns such a
 * record back into a report. CreateCrashInfoRecordFile maps a file, installs it as the shared
 * record and fills it; the copy functions bring it up to date until RemoveCrashInfoRecordFile
 * takes it away. Restoring runs the other way: private copy, checks, rebuilt tables, report text,
 * saved file. Most writers hold CrashInfoLock and call one another while holding it, so the lock
 * must let its holder take it again. Writer and reader share the separators and offset rules, so a
 * change to one side needs the same change to the other.
 */
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>

#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/platform/platform_information.h"
#include "keel/platform/private_files.h"
#include "keel/platform/shared_record_file.h"
#include "keel/platform/user_directories.h"

namespace keel {

// The list separator ends a name or a table entry, and the pair separator stands between key and
// value. Both are control characters, and AreaText turns any that occur inside a text into spaces.
const char16* CrashInfoListSeparator = u"\x1F";
const char16* CrashInfoPairSeparator = u"\x1E";

namespace {

// Atomic so that GetCrashInfoSharedRecord can read it without the lock. Holding the pointer does
// not keep the record mapped; that takes CrashInfoLock.
std::atomic<void*> g_sharedRecord{nullptr};
// Set and cleared together with g_recordPath under CrashInfoLock. The path is kept because the
// file is removed by name after the mapping is gone.
SharedRecordFile* g_recordFile = nullptr;
WideString* g_recordPath = nullptr;

// One table's or the names' text inside the area, from start: every append measures the room
// left after what it wrote and keeps a zero at the area's last unit.
class AreaText {
 public:
  AreaText(char16* area, int32 start) : area_(area), start_(start) {}

  // Appends the units, separators and zero units (which would end the area's text there)
  // written as spaces.
  void Append(const char16* units, int32 count) {
    // Earlier texts that filled the area can push the start to its end or one past it; nothing may
    // be written then.
    if (start_ >= kSharedTextAreaUnits) return;
    // The room counts the final zero, so at most room - 1 units are copied. In an area of 100
    // units with start 90 and nothing written, room is 10: nine units go to 90 to 98, and unit 99
    // stays zero.
    const int32 room = kSharedTextAreaUnits - start_ - length_;
    if (room <= 1) return;
    const int32 copied = count < room - 1 ? count : room - 1;
    char16* out = area_ + start_ + length_;
    const char16 list = CrashInfoListSeparator[0];
    const char16 pair = CrashInfoPairSeparator[0];
    for (int32 i = 0; i < copied; ++i) {
      const char16 c = units[i];
      // One unit replaces one unit, so the length holds. A separator left in a key or name would
      // split it into false entries on restore.
      out[i] = (c == list || c == pair || c == 0) ? u' ' : c;
    }
    length_ += copied;
    area_[kSharedTextAreaUnits - 1] = 0;
  }
  void Append(const WideString& text) { Append(text.Chars(), text.Len()); }
  // Goes through AppendRaw, because Append would turn the separator into a space.
  void AppendSeparator(const char16* separator) { AppendRaw(separator, 1); }

  int32 Length() const { return length_; }

 private:
  void AppendRaw(const char16* units, int32 count) {
    if (start_ >= kSharedTextAreaUnits) return;
    const int32 room = kSharedTextAreaUnits - start_ - length_;
    if (room <= 1) return;
    const int32 copied = count < room - 1 ? count : room - 1;
    std::memcpy(area_ + start_ + length_, units, sizeof(char16) * copied);
    length_ += copied;
    area_[kSharedTextAreaUnits - 1] = 0;
  }

  char16* area_;
  int32 start_;
  int32 length_ = 0;
};

void StoreInt32(uint8* record, uint64 offset, int32 value) {
  std::memcpy(record + offset, &value, sizeof(value));
}

int32 LoadInt32(const uint8* record, uint64 offset) {
  int32 value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

// Writes each entry as key, pair separator, value, list separator, and returns the units written
// without a closing zero. A single entry "k" = "v" gives 4.
int32 AppendTable(char16* area, int32 start, const CrashInfoKeyValueTable& table) {
  AreaText text(area, start);
  for (const auto& pair : table) {
    text.Append(pair.key);
    text.AppendSeparator(CrashInfoPairSeparator);
    text.Append(pair.value);
    text.AppendSeparator(CrashInfoListSeparator);
  }
  return text.Length();
}

// Every text field of the properties, with its size in units: each must end in a zero.
struct TextField {
  // The offset is in bytes, while units counts char16 for wide fields and bytes for narrow ones.
  uint64 offset;
  int32 units;
  bool narrow;
};
#define KEEL_FIELD(name, wide) \
  {offsetof(CrashInfoProperties, name), \
   static_cast<int32>(sizeof(CrashInfoProperties::name) / ((wide) ? 2 : 1)), !(wide)}
// Both the check of a record and the termination after a restore walk this table, so a text field
// added to CrashInfoProperties needs a line here to be covered by either.
constexpr TextField kTextFields[] = {
    KEEL_FIELD(applicationNameText, true), KEEL_FIELD(stateWordA, true),
    KEEL_FIELD(stateWordB, true),          KEEL_FIELD(platformTextA, true),
    KEEL_FIELD(buildConfigurationName, true), KEEL_FIELD(switchValueText, true),
    KEEL_FIELD(baseDirectory, true),       KEEL_FIELD(settingsDirectory, true),
    KEEL_FIELD(platformTextB, true),       KEEL_FIELD(identityText, true),
    KEEL_FIELD(platformTextC, true),       KEEL_FIELD(platformTextD, true),
    KEEL_FIELD(platformTextE, true),       KEEL_FIELD(platformTextF, true),
    KEEL_FIELD(platformTextG, true),       KEEL_FIELD(platformTextH, true),
    KEEL_FIELD(platformTextI, true),       KEEL_FIELD(sessionText, true),
    KEEL_FIELD(notifiedTextB, true),       KEEL_FIELD(notifiedTextC, true),
    KEEL_FIELD(commandLineText, true),     KEEL_FIELD(descriptionText, true),
    KEEL_FIELD(notifiedTextA, true),       KEEL_FIELD(externalText, true),
    KEEL_FIELD(narrowTextA, false),        KEEL_FIELD(narrowTextB, false),
};
#undef KEEL_FIELD

// Overwrites the last unit of each field whatever it holds: a shorter text is unchanged, and one
// that fills its field loses its last unit.
void TerminateTextFields(CrashInfoProperties& properties, CrashInfoRuntimeState& state) {
  auto* bytes = reinterpret_cast<uint8*>(&properties);
  for (const TextField& field : kTextFields) {
    if (field.narrow) {
      bytes[field.offset + field.units - 1] = 0;
    } else {
      const char16 zero = 0;
      std::memcpy(bytes + field.offset + (field.units - 1) * 2, &zero, 2);
    }
  }
  // This path lives in the runtime state, outside kTextFields, so TextFieldsTerminated does not
  // look at it and its end is set here.
  state.logFilePath[std::size(state.logFilePath) - 1] = 0;
}

// Takes raw bytes and copies each wide unit out, so it can run on a record before anything in it
// is used as a structure.
bool TextFieldsTerminated(const uint8* properties) {
  for (const TextField& field : kTextFields) {
    bool terminated = false;
    for (int32 i = 0; i < field.units && !terminated; ++i) {
      if (field.narrow) {
        terminated = properties[field.offset + i] == 0;
      } else {
        char16 c;
        std::memcpy(&c, properties + field.offset + i * 2, 2);
        terminated = c == 0;
      }
    }
    if (!terminated) return false;
  }
  return true;
}

void SplitParts(const char16* text, GrowableArray<WideString>& parts) {
  const char16* delimiters[2] = {CrashInfoListSeparator, CrashInfoPairSeparator};
  WideString(text).SplitToArray(parts, delimiters, 2, true);
}

// Entries are read by their separators, not as parts: an empty key or value keeps its place,
// and every later entry keeps its key and value. An entry without its pair separator is no
// entry; one that the end of the area cut keeps the part of its value that is left.
void RestoreTable(CrashInfoKeyValueTable& table, const char16* text) {
  const char16 list = CrashInfoListSeparator[0];
  const char16 pair = CrashInfoPairSeparator[0];
  const char16* at = text;
  // With P and L for the pair and list separators, "aP1LbLcPL" gives a = "1", skips b, which has
  // no pair separator, and gives c = "".
  while (*at != 0) {
    const char16* keyEnd = at;
    while (*keyEnd != 0 && *keyEnd != pair && *keyEnd != list) ++keyEnd;
    if (*keyEnd != pair) {
      // Steps over a separator but not over the closing zero, or the loop would read on past the
      // end of the text.
      at = *keyEnd == 0 ? keyEnd : keyEnd + 1;
      continue;
    }
    const char16* valueEnd = keyEnd + 1;
    while (*valueEnd != 0 && *valueEnd != list) ++valueEnd;
    // A key that occurs twice keeps its last value.
    WideString* value = table.FindOrInsert(WideString(at, static_cast<int32>(keyEnd - at)));
    *value = WideString(keyEnd + 1, static_cast<int32>(valueEnd - keyEnd - 1));
    at = *valueEnd == 0 ? valueEnd : valueEnd + 1;
  }
}

}  // namespace

// The record must have room for kSharedRecordBytes. The lock is held throughout, so properties,
// names and tables come from one moment.
void CopyCrashInfoToSharedRecord(void* sharedRecord) {
  auto* record = static_cast<uint8*>(sharedRecord);
  ScopedLock hold(CrashInfoLock());
  std::memcpy(record + kSharedPropertiesOffset, &GetCrashInfoProperties(),
              sizeof(CrashInfoProperties));
  std::memcpy(record + kSharedRuntimeStateOffset, &GetCrashInfoRuntimeState(),
              sizeof(CrashInfoRuntimeState));
  auto* area = reinterpret_cast<char16*>(record + kSharedTextAreaOffset);
  // Clears what a longer earlier copy left behind, and provides the zeros that end each of the
  // three texts.
  std::memset(area, 0, kSharedTextAreaUnits * sizeof(char16));
  StoreInt32(record, kSharedNameTextOffsetOffset, 0);
  const GrowableArray<WideString>& names = CrashInfoNameList();
  StoreInt32(record, kSharedNameCountOffset, names.Count());
  AreaText namesText(area, 0);
  for (const WideString& name : names) {
    namesText.Append(name);
    namesText.AppendSeparator(CrashInfoListSeparator);
  }
  // The extra unit is the zero that ends the names. Names "ab" and "c" take 5 units with their
  // separators, so table A starts at 6; if it takes 4 units, table B starts at 6 + 4 + 1 = 11.
  const int32 offsetA = namesText.Length() + 1;
  StoreInt32(record, kSharedKeyValuesAOffsetOffset, offsetA);
  StoreInt32(record, kSharedKeyValuesACountOffset, CrashInfoKeyValuesA().Count());
  const int32 lengthA = AppendTable(area, offsetA, CrashInfoKeyValuesA());
  const int32 offsetB = offsetA + lengthA + 1;
  StoreInt32(record, kSharedKeyValuesBOffsetOffset, offsetB);
  StoreInt32(record, kSharedKeyValuesBCountOffset, CrashInfoKeyValuesB().Count());
  AppendTable(area, offsetB, CrashInfoKeyValuesB());
}

// Copies just the numbers, without the lock and without touching the text area. The offsets fit
// because the record holds CrashInfoProperties byte for byte.
void CopyCrashInfoFiguresToSharedRecord(void* sharedRecord) {
  auto* record = static_cast<uint8*>(sharedRecord) + kSharedPropertiesOffset;
  const CrashInfoProperties& p = GetCrashInfoProperties();
  auto copy = [&](uint64 offset, const void* field, uint64 size) {
    std::memcpy(record + offset, field, size);
  };
  copy(offsetof(CrashInfoProperties, outOfMemory), &p.outOfMemory, sizeof(p.outOfMemory));
  copy(offsetof(CrashInfoProperties, secondsSinceStart), &p.secondsSinceStart,
       sizeof(p.secondsSinceStart));
  copy(offsetof(CrashInfoProperties, outOfMemoryAlignment), &p.outOfMemoryAlignment,
       sizeof(p.outOfMemoryAlignment));
  copy(offsetof(CrashInfoProperties, outOfMemorySize), &p.outOfMemorySize,
       sizeof(p.outOfMemorySize));
  copy(offsetof(CrashInfoProperties, memoryStats), p.memoryStats, sizeof(p.memoryStats));
}

// Does no checks of its own: the structures must be complete and the texts zero-terminated. A null
// runtime state gives default values, and a null text leaves its list or table empty.
void RestoreCrashInfoFromSharedRecord(const void* properties, const void* runtimeState,
                                      const char16* namesText, const char16* keyValuesAText,
                                      const char16* keyValuesBText, RestoredCrashInfo* out) {
  std::memcpy(&out->properties, properties, sizeof(CrashInfoProperties));
  if (runtimeState != nullptr) {
    std::memcpy(&out->runtimeState, runtimeState, sizeof(CrashInfoRuntimeState));
  } else {
    out->runtimeState = CrashInfoRuntimeState{};
  }
  // Must come before anything reads the copied fields as strings.
  TerminateTextFields(out->properties, out->runtimeState);
  out->names.Clear();
  out->keyValuesA.Clear();
  out->keyValuesB.Clear();
  if (namesText != nullptr) {
    GrowableArray<WideString> parts;
    SplitParts(namesText, parts);
    for (WideString& part : parts) out->names.Add(std::move(part));
  }
  if (keyValuesAText != nullptr) RestoreTable(out->keyValuesA, keyValuesAText);
  if (keyValuesBText != nullptr) RestoreTable(out->keyValuesB, keyValuesBText);
}

// The order of these calls is the order of the document, and the header and end calls must enclose
// the rest.
void BuildRestoredReportText(const RestoredCrashInfo& restored, WideString& text) {
  text.CharArray().ReserveAtLeast(kRuntimeReportReserveUnits);
  AppendReportHeader(text);
  CrashInfoWriteCommonElements(text, restored.properties);
  AppendRuntimeStateElements(text, restored.runtimeState);
  AppendKeyValueSections(text, restored.keyValuesA, restored.keyValuesB, restored.names);
  AppendReportEnd(text);
}

void SetCrashInfoSharedRecord(void* sharedRecord) {
  ScopedLock hold(CrashInfoLock());
  // The release store pairs with the acquire load in GetCrashInfoSharedRecord: a thread that sees
  // the pointer also sees what was written to the record before it.
  g_sharedRecord.store(sharedRecord, std::memory_order_release);
}

void* GetCrashInfoSharedRecord() { return g_sharedRecord.load(std::memory_order_acquire); }

void CopyCrashInfoToInstalledRecord() {
  // Held from the load of the pointer to the end of the copy, so RemoveCrashInfoRecordFile cannot
  // unmap the record in between.
  ScopedLock hold(CrashInfoLock());
  if (void* record = GetCrashInfoSharedRecord()) CopyCrashInfoToSharedRecord(record);
}

// Number 4242 gives "crashinfo-4242.rec", and with aside index 2 "crashinfo-4242-2.rec". Returns
// an empty path if the private directory cannot be ensured. No slash is added, so the directory
// text must bring its own.
WideString BuildSharedRecordPath(uint32 number, uint32 asideIndex) {
  WideString path = UserRuntimeDirectory();
  if (!EnsurePrivateDirectory(path.Chars())) return WideString();
  path.AppendUnits(u"crashinfo-", 10);
  path.AppendFormatted(u"%u", number);
  if (asideIndex != 0) path.AppendFormatted(u"-%u", asideIndex);
  path.AppendUnits(u".rec", 4);
  return path;
}

bool CreateCrashInfoRecordFile() {
  ScopedLock hold(CrashInfoLock());
  // A repeated call succeeds without a second file. After a failure g_recordFile is still null, so
  // a later call tries again.
  if (g_recordFile != nullptr) return true;
  const WideString path = BuildSharedRecordPath(GetCrashInfoProperties().platformNumber);
  if (path.IsEmpty()) return false;
  g_recordFile = SharedRecordFile::Create(path.Chars(), kSharedRecordBytes);
  if (g_recordFile == nullptr) return false;
  g_recordPath = new WideString(path);
  SetCrashInfoSharedRecord(g_recordFile->Data());
  CopyCrashInfoToSharedRecord(g_recordFile->Data());
  return true;
}

void RemoveCrashInfoRecordFile() {
  ScopedLock hold(CrashInfoLock());
  if (g_recordFile == nullptr) return;
  // Uninstalled before the mapping is deleted, so that a later CopyCrashInfoToInstalledRecord
  // finds null instead of freed memory.
  SetCrashInfoSharedRecord(nullptr);
  delete g_recordFile;
  g_recordFile = nullptr;
  RemovePrivateFile(g_recordPath->Chars());
  delete g_recordPath;
  g_recordPath = nullptr;
}

namespace {

// The checks and the rebuilding, on a record that only this call sees: nothing can change it
// between a check and the use of what was checked.
bool RestorePrivateRecord(const uint8* bytes, RestoredCrashInfo* out, WideString* message) {
  // Accepts a null message, for callers that want just the result.
  auto refuse = [&](const char16* why) {
    if (message != nullptr) *message = why;
    return false;
  };
  if (!TextFieldsTerminated(bytes + kSharedPropertiesOffset)) {
    return refuse(u"The record holds a property text without its terminator.");
  }
  const auto* area = reinterpret_cast<const char16*>(bytes + kSharedTextAreaOffset);
  // This zero bounds every length taken below and every later scan of the texts, so it has to be
  // checked before the first of them.
  if (area[kSharedTextAreaUnits - 1] != 0) {
    return refuse(u"The record's text area does not end in a terminator.");
  }
  if (LoadInt32(bytes, kSharedNameTextOffsetOffset) != 0) {
    return refuse(u"The record's name text does not start the text area.");
  }
  const int32 offsetA = LoadInt32(bytes, kSharedKeyValuesAOffsetOffset);
  const int32 offsetB = LoadInt32(bytes, kSharedKeyValuesBOffsetOffset);
  const int32 namesLength = static_cast<int32>(std::char_traits<char16>::length(area));
  // A table that did not fit has its offset at or just past the end: its text is empty.
  auto tableText = [&](int32 offset, int32 earliest, const char16** text) {
    // The upper limit is one past the area because the writer can get there: in an area of 100
    // units, names that fill it give a length of 99, a first offset of 100 and a second of 101.
    // Both tables then read as empty.
    if (offset < earliest || offset > kSharedTextAreaUnits + 1) return false;
    *text = offset < kSharedTextAreaUnits ? area + offset : u"";
    return true;
  };
  const char16* textA = nullptr;
  const char16* textB = nullptr;
  // The first table may start no earlier than the unit after the zero that ends the names, so the
  // two texts cannot overlap.
  if (!tableText(offsetA, namesLength + 1, &textA)) {
    return refuse(u"The record's first table offset lies outside its text area.");
  }
  const int32 lengthA = static_cast<int32>(std::char_traits<char16>::length(textA));
  // The lower limit is capped at the area's size, so a second table that found no room is accepted
  // at the end of the area.
  if (!tableText(offsetB, offsetA + lengthA + 1 < kSharedTextAreaUnits ? offsetA + lengthA + 1
                                                                       : kSharedTextAreaUnits,
                 &textB)) {
    return refuse(u"The record's second table offset lies outside its text area.");
  }
  // Comes after the last check, so a refused record leaves out untouched.
  RestoreCrashInfoFromSharedRecord(bytes + kSharedPropertiesOffset,
                                   bytes + kSharedRuntimeStateOffset, area, textA, textB, out);
  return true;
}

}  // namespace

// Expects kSharedRecordBytes readable bytes at record, whatever the lengths of the texts inside.
bool RestoreCrashInfoFromRecordBytes(const void* record, RestoredCrashInfo* out,
                                     WideString* message) {
  // Copied first: a record in memory that another process maps may change while it is read.
  GrowableArray<uint8> copy;
  copy.AppendUnset(static_cast<int32>(kSharedRecordBytes));
  std::memcpy(copy.Data(), record, kSharedRecordBytes);
  return RestorePrivateRecord(copy.Data(), out, message);
}

// Either output may be null. The message is filled just on failure and the report path just on
// success.
bool RestoreCrashInfoFromRecordFile(const char16* path, WideString* message,
                                    WideString* reportPath) {
  RecordFileRestore restore;
  const bool restored = RestoreCrashInfoFromRecordFile(path, &restore);
  if (message != nullptr && !restored) *message = restore.message;
  if (reportPath != nullptr && restored) *reportPath = restore.reportPath;
  return restored;
}

bool RestoreCrashInfoFromRecordFile(const char16* path, RecordFileRestore* restore) {
  WideString* message = &restore->message;
  auto refuse = [&](const char16* why) {
    *message = why;
    return false;
  };
  char16 reason[512] = {};
  GrowableArray<uint8> copy;
  copy.AppendUnset(static_cast<int32>(kSharedRecordBytes));
  if (!SharedRecordFile::ReadCopy(path, copy.Data(), kSharedRecordBytes, reason, 512)) {
    return refuse(reason);
  }
  auto restored = std::make_unique<RestoredCrashInfo>();
  if (!RestorePrivateRecord(copy.Data(), restored.get(), message)) return false;
  const uint32 number = restored->properties.platformNumber;
  // With index 0 the report takes the plain name for its process number, which a live run with
  // that number would use as well. Any other index is passed on to the report's path, so these two
  // checks are left out.
  if (restore->asideIndex == 0) {
    {
      ScopedLock hold(CrashInfoLock());
      // Its report would be the live one's.
      if (number == GetCrashInfoProperties().platformNumber) {
        return refuse(u"The record holds this run's own number.");
      }
    }
    // Runs after the inner scope has released the lock, so other threads do not wait for this
    // lookup.
    if (ProcessExists(number)) {
      return refuse(u"The record's process still runs: its report is that run's own.");
    }
  }
  // Optional hook that can replace the stored log path. It has to run before the text is built,
  // since the report takes the path from this state.
  if (restore->locateLog != nullptr) {
    CrashInfoRuntimeState& state = restored->runtimeState;
    const WideString now = restore->locateLog(WideString(state.logFilePath),
                                              WideString(restored->properties.sessionText));
    CrashInfoCopyText(state.logFilePath, now.Chars());
  }
  const WideString reportFile = BuildRuntimeReportPath(number, restore->asideIndex);
  WideString text;
  BuildRestoredReportText(*restored, text);
  // Flushed: the caller removes the record next, and the report is then its only copy.
  if (reportFile.IsEmpty() || !SaveReportText(text, reportFile.Chars(), true)) {
    // Sets this failure apart from the earlier refusals: the record was read and accepted, and
    // just the report could not be saved.
    restore->reportUnwritten = true;
    return refuse(u"The report of the record cannot be written.");
  }
  restore->reportPath = reportFile;
  return true;
}

}  // namespace keel

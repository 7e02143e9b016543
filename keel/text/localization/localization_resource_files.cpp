// The localization table and descriptor files: readers that hold every count, length and
// offset to the bytes the file has, and the writers.
#include "keel/text/localization/localization_resource_files.h"

#include <memory>
#include <utility>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_set.h"
#include "keel/files/file_service.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/string_hash.h"
#include "keel/text/localization/text_key_serial_form.h"

namespace keel {
namespace {

// The fewest bytes a record can take, for bounding the counts a file states.
constexpr int64 kMinBytesPerEntryForReserve = 13;

// One string of the file's string table while its entries are merged. The text stays here until
// its last expected user moves it out; from then on takenBy names the table entry that holds it,
// so a further user can still find it.
struct StringSlot {
  WideString text;
  int32 useCount = -1;  // -1: unknown (version 1), every user copies
  bool taken = false;   // its buffer went to takenBy
  TextIdentity takenBy;
};

// Reads all four words even after a mismatch, so a stream long enough ends up 16 bytes further on
// either way. The error check comes before the comparison, so a word that could not be read never
// counts as a match.
bool ReadMagic(SerialStream& stream, const uint32 (&magic)[4]) {
  bool same = true;
  for (uint32 expected : magic) {
    uint32 word = 0;
    stream.SerializeInt32(word);
    same = same && !stream.HasError() && word == expected;
  }
  return same;
}

void WriteMagic(SerialStream& stream, const uint32 (&magic)[4]) {
  for (uint32 word : magic) stream.SerializeInt32(word);
}

// Reads one table file into the table in a single pass: header, string table (reached by its
// offset), then namespace blocks with their keys. An instance serves one file, since the string
// slots and the report-once flags belong to that file. It keeps references to the table and the
// stream, which must outlive it.
class TableFileReader {
 public:
  TableFileReader(LocalizationEntryTable& table, SerialStream& stream,
                  const PooledTextKey& sourceFile, int32 priority)
      : table_(table), stream_(stream), sourceFile_(sourceFile), priority_(priority) {}

  // Returns false at the first bad value. Entries merged before that point stay in the table;
  // nothing is rolled back.
  bool Read() {
    int32 version = 0;
    bool hasMagic = false;
    // The size test keeps a shorter stream from being read past its end, so it can still be tried
    // as a headerless file.
    if (stream_.TotalSize() >= 16) hasMagic = ReadMagic(stream_, kEntriesFileMagic);
    if (hasMagic) {
      uint8 versionByte = 0;
      stream_ << versionByte;
      if (stream_.HasError()) return Fail(u"the version");
      version = versionByte;
    } else {
      // Without a header the 16 bytes just read are already data, so reading starts over from the
      // beginning, with version left at 0.
      stream_.Seek(0);
      if (stream_.HasError()) return Fail(u"the start");
      KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
               u"%ls has no localization table header; read in the oldest layout",
               sourceFile_.chars);
    }
    // Tested before anything is merged, so a file of a newer layout leaves the table untouched.
    if (version > kLatestLocalizationTableVersion) {
      KEEL_LOG(LocalizationResourceLog, kLogLevelError,
               u"%ls is a localization table of version %d; the newest known is %d",
               sourceFile_.chars, version, int32{kLatestLocalizationTableVersion});
      return false;
    }
    version_ = version;
    // The version fixes the layout: 0 has string keys with each text inline, 1 adds the string
    // table, 2 adds key hashes, the entry count and use counts, and from 3 on the stored key
    // hashes are kept rather than recomputed.
    keyForm_ = version >= 3   ? TextKeyForm::kHashKept
               : version == 2 ? TextKeyForm::kHashRecomputed
                              : TextKeyForm::kString;
    if (version >= 1) {
      int64 offset = 0;
      SerializeInt64(stream_, offset);
      if (stream_.HasError()) return Fail(u"the string table offset");
      // The string table can't begin before the counts that still follow. For version 2 the
      // position here is 16 + 1 + 8 = 25, and the entry count and namespace count bring the limit
      // to 33; for version 1, which has no entry count, it is 29.
      const int64 headerEnd = stream_.Tell() + (version >= 2 ? 4 : 0) + 4;
      // An offset of -1 means the file has no string table. The slots then stay empty, and each
      // entry that wins its place gets an empty text and a warning.
      if (offset != -1) {
        const int64 total = stream_.TotalSize();
        // The upper bound applies only when the stream knows its size. An offset equal to the size
        // passes here, but reading the count there then fails.
        if (offset < headerEnd || (total >= 0 && offset > total)) {
          return Fail(u"the string table offset");
        }
        if (!ReadStringTable(offset)) return false;
      }
    }
    if (version >= 2) {
      int32 entryCount = 0;
      stream_.SerializeInt32(entryCount);
      if (stream_.HasError()) return Fail(u"the entry count");
      // The count only sizes the reservation; the loops below run on the namespace and key counts.
      // Zero or a negative value therefore just skips the reservation, while a count too large for
      // the remaining bytes is refused before it can cause a huge allocation.
      if (entryCount > 0) {
        if (!Holds(entryCount, kMinBytesPerEntryForReserve)) return Fail(u"the entry count");
        ReserveLocalizationEntries(table_, entryCount);
      }
    }
    uint32 namespaceCount = 0;
    stream_.SerializeInt32(namespaceCount);
    if (stream_.HasError()) return Fail(u"the namespace count");
    // A namespace block takes at least its key plus the 4 bytes of its key count.
    if (!Holds(namespaceCount, MinKeyBytes() + 4)) return Fail(u"the namespace count");
    for (uint32 n = 0; n < namespaceCount; ++n) {
      if (!ReadNamespaceBlock()) return false;
    }
    return true;
  }

 private:
  // The least a serialized key takes: 4 bytes in string form, 4 more in the forms that carry a
  // hash.
  int64 MinKeyBytes() const { return keyForm_ == TextKeyForm::kString ? 4 : 8; }

  // Whether count records of at least minBytes each fit in what the stream has left.
  bool Holds(int64 count, int64 minBytes) {
    // A negative remainder means the size is unknown, and any count is accepted. Dividing rather
    // than multiplying avoids overflow: with 100 bytes left and 12 per record, 100 / 12 = 8, so 8
    // records pass and 9 do not.
    const int64 remaining = stream_.RemainingBytes();
    return remaining < 0 || count <= remaining / minBytes;
  }

  // Logs where reading stopped and returns false, so that callers can write "return Fail(...)".
  bool Fail(const char16* what) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelError,
             u"%ls: bad localization table data at offset %lld (%ls); the rest is not read",
             sourceFile_.chars, static_cast<long long>(stream_.Tell()), what);
    return false;
  }

  // Jumps to the string table, loads all its slots and returns to where the header left off. The
  // table must be loaded before the entries, because they refer to it by index.
  bool ReadStringTable(int64 offset) {
    const int64 resume = stream_.Tell();
    stream_.Seek(offset);
    stream_.HintPosition(offset, 0);
    int32 count = 0;
    stream_.SerializeInt32(count);
    // A slot takes at least 4 bytes for its text, plus 4 for the use count from version 2 on. The
    // check must precede SetCount, which allocates by this number.
    if (stream_.HasError() || count < 0 || !Holds(count, version_ >= 2 ? 8 : 4)) {
      return Fail(u"the string table count");
    }
    strings_.SetCount(count);
    for (StringSlot& slot : strings_) {
      stream_ << slot.text;
      // In version 1 useCount keeps its initial -1, so no user ever moves the text out.
      if (version_ >= 2) stream_.SerializeInt32(slot.useCount);
      if (stream_.HasError()) return Fail(u"the string table");
    }
    // Read goes on with the counts after the header, so the position must be put back.
    stream_.Seek(resume);
    stream_.HintPosition(resume, 0);
    if (stream_.HasError()) return Fail(u"the string table");
    return true;
  }

  bool ReadKey(PooledTextKey& key) {
    bool hashDiffers = false;
    if (!SerializeTextKey(stream_, key, keyForm_, &hashDiffers)) return false;
    // One warning per file is enough; a file with differing hashes may have many of them.
    if (hashDiffers && !reportedHash_) {
      reportedHash_ = true;
      KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
               u"%ls stores key hashes that differ from their texts' (first: %ls); the texts' "
               u"hashes are used",
               sourceFile_.chars, key.chars);
    }
    return true;
  }

  bool ReadNamespaceBlock() {
    PooledTextKey textNamespace;
    if (!ReadKey(textNamespace)) return Fail(u"a namespace");
    uint32 keyCount = 0;
    stream_.SerializeInt32(keyCount);
    if (stream_.HasError()) return Fail(u"a key count");
    // Each key record holds the key, a 4-byte source hash and at least 4 more bytes: the string
    // index, or in version 0 the start of the inline text.
    if (!Holds(keyCount, MinKeyBytes() + 8)) return Fail(u"a key count");
    for (uint32 k = 0; k < keyCount; ++k) {
      PooledTextKey key;
      uint32 sourceHash = 0;
      if (!ReadKey(key)) return Fail(u"a key");
      stream_.SerializeInt32(sourceHash);
      if (stream_.HasError()) return Fail(u"a source hash");
      // Version 0 has no string table, so the text follows directly and goes through the shared
      // merge function. Later versions give an index, and MergeIndexed decides whether the string
      // is needed before copying or moving it.
      if (version_ == 0) {
        WideString text;
        stream_ << text;
        if (stream_.HasError()) return Fail(u"a text");
        AddLocalizationEntry(table_, textNamespace, key, sourceHash, std::move(text), priority_,
                             sourceFile_);
        continue;
      }
      int32 index = -1;
      stream_.SerializeInt32(index);
      if (stream_.HasError()) return Fail(u"a string index");
      MergeIndexed(TextIdentity{textNamespace, key}, sourceHash, index);
    }
    return true;
  }

  // The entry of a string-table index: added when the identity is new or the precedence rule
  // lets it replace the one there; only then does it take the string (its buffer, when it is
  // the string's last user).
  void MergeIndexed(const TextIdentity& identity, uint32 sourceHash, int32 index) {
    // A bad index is not fatal: the entry is still merged, with an empty text, and reading goes
    // on.
    const bool valid = index >= 0 && index < strings_.Count();
    if (!valid) {
      KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
               u"%ls: the text of %ls %ls is missing from the string table; it stays empty",
               sourceFile_.chars, identity.textNamespace.chars, identity.key.chars);
    }
    LocalizationEntry* existing = table_.Find(identity);
    // The smaller priority number wins: a file of priority 1 replaces an entry of priority 2, but
    // not the other way round.
    bool wins = existing == nullptr || priority_ < existing->priority;
    if (!wins && existing->priority == priority_) {
      // A tie: the rule keeps the existing entry and may report the two.
      const LocalizationEntry candidate{valid ? CopyText(index) : WideString(), sourceFile_,
                                        sourceHash, priority_};
      wins = LocalizationEntryTakesPrecedence(identity.textNamespace, identity.key, *existing,
                                              candidate);
    }
    if (!wins) {
      // A losing entry still uses up one of the string's expected users. With a count of 2, a
      // loser lowers it to 1, and the next winner can then move the buffer instead of copying it.
      if (valid && strings_[index].useCount > 0) --strings_[index].useCount;
      return;
    }
    WideString text = valid ? TakeText(index, identity) : WideString();
    // The pointer from Find is still good here, as nothing has been added to the table since.
    if (existing != nullptr) {
      existing->text = std::move(text);
      existing->sourceFile = sourceFile_;
      existing->sourceHash = sourceHash;
      existing->priority = priority_;
    } else {
      table_.AddNew(identity, LocalizationEntry{std::move(text), sourceFile_, sourceHash, priority_});
    }
  }

  // The text of a slot without taking it; a slot taken already is read from its taker (the
  // entry that took it stays in the table with that text: entries of one file tie, and a tie
  // never replaces).
  WideString CopyText(int32 index) {
    StringSlot& slot = strings_[index];
    if (!slot.taken) return WideString(slot.text);
    ReportTakenSlot();
    const LocalizationEntry* taker = table_.Find(slot.takenBy);
    return taker != nullptr ? WideString(taker->text) : WideString();
  }

  // Gives the text to a winning entry. With a use count of 3, the first two users get copies (3 to
  // 2, 2 to 1) and the third gets the buffer itself. Counts of 0 or below always copy, so a wrong
  // count costs a copy, not a text.
  WideString TakeText(int32 index, const TextIdentity& identity) {
    StringSlot& slot = strings_[index];
    if (slot.taken) return CopyText(index);
    if (slot.useCount == 1) {
      slot.useCount = 0;
      slot.taken = true;
      // Recorded before the move empties the slot: CopyText needs the identity to find the text if
      // another entry refers to the same index.
      slot.takenBy = identity;
      return std::move(slot.text);
    }
    if (slot.useCount > 0) --slot.useCount;
    return WideString(slot.text);
  }

  void ReportTakenSlot() {
    if (reportedUseCount_) return;
    reportedUseCount_ = true;
    KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
             u"%ls: a text is used more often than its use count says", sourceFile_.chars);
  }

  LocalizationEntryTable& table_;
  SerialStream& stream_;
  PooledTextKey sourceFile_;
  int32 priority_;
  int32 version_ = 0;
  TextKeyForm keyForm_ = TextKeyForm::kString;
  GrowableArray<StringSlot> strings_;
  bool reportedHash_ = false;
  bool reportedUseCount_ = false;
};

// The string table of the writer: each distinct text once, found by its hash.
struct TextRef {
  const WideString* text;
  int32 index;
};
// Both functions look at the characters, not the pointer, so equal texts of different entries
// share one slot. The comparison is case-sensitive: "Yes" and "yes" are stored separately.
struct TextRefRules {
  static uint32 Hash(const TextRef& ref) { return StringCrc32(ref.text->Chars(), 0); }
  static bool Matches(const TextRef& a, const TextRef& b) {
    return WideString::Equals(*a.text, *b.text, false);
  }
};

// The caller owns the returned stream; null, already logged, when the file can't be opened.
SerialStream* OpenReader(const WideString& path) {
  SerialStream* reader = FileService::Get()->OpenReader(path.Chars(), 0);
  if (reader == nullptr) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelLog, u"Cannot open %ls", path.Chars());
  }
  return reader;
}

SerialStream* OpenWriter(const WideString& path) {
  SerialStream* writer = FileService::Get()->OpenWriter(path.Chars(), 0);
  if (writer == nullptr) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelLog, u"Cannot write %ls", path.Chars());
  }
  return writer;
}

}  // namespace

bool ReadLocalizationTableFile(LocalizationEntryTable& table, SerialStream& stream,
                               const PooledTextKey& sourceFile, int32 priority) {
  return TableFileReader(table, stream, sourceFile, priority).Read();
}

// Writes the entries first and the string table last, because the distinct texts and their use
// counts are known only after all entries have been visited. The stream must allow seeking back to
// fill in the offset, and the table must not change meanwhile, since pointers into it are held.
bool WriteLocalizationTableFile(const LocalizationEntryTable& table, SerialStream& stream) {
  WriteMagic(stream, kEntriesFileMagic);
  uint8 version = kLatestLocalizationTableVersion;
  stream << version;
  const int64 offsetPosition = stream.Tell();
  // A placeholder that holds the room; the real offset is written over it at the end.
  int64 offset = -1;
  SerializeInt64(stream, offset);

  // Namespaces in the order they first occur, each listing its keys in element order.
  HashMap<const char16*, int32> groupOfNamespace;
  GrowableArray<int32> groupOfElement;
  GrowableArray<int32> groupSizes;
  GrowableArray<PooledTextKey> groupNamespaces;
  for (const auto& pair : table) {
    const int32 next = groupSizes.Count();
    int32* group = groupOfNamespace.FindOrInsert(pair.key.textNamespace.chars, next);
    // Existing groups have numbers below next, so equality means the namespace was inserted just
    // now and needs its size and name slots.
    if (*group == next) {
      groupSizes.Add(0);
      groupNamespaces.Add(pair.key.textNamespace);
    }
    ++groupSizes[*group];
    groupOfElement.Add(*group);
  }
  // Running sums give each group its range in the ordered list: sizes 2, 3 and 1 give starts 0, 2
  // and 5, and a total of 6.
  GrowableArray<int32> groupStart;
  groupStart.SetCount(groupSizes.Count());
  int32 start = 0;
  for (int32 g = 0; g < groupSizes.Count(); ++g) {
    groupStart[g] = start;
    start += groupSizes[g];
  }
  GrowableArray<const KeyValuePair<TextIdentity, LocalizationEntry>*> ordered;
  ordered.SetCount(start);
  {
    // A copy of the starts serves as write cursors, as groupStart is needed again below. The
    // element numbers match groupOfElement only because both loops walk the unchanged table in the
    // same order.
    GrowableArray<int32> fill(groupStart);
    int32 e = 0;
    for (const auto& pair : table) ordered[fill[groupOfElement[e++]]++] = &pair;
  }

  int32 entryCount = table.Count();
  stream.SerializeInt32(entryCount);
  uint32 namespaceCount = static_cast<uint32>(groupSizes.Count());
  stream.SerializeInt32(namespaceCount);

  HashSet<TextRef, TextRefRules> seenTexts;
  GrowableArray<const WideString*> texts;
  GrowableArray<int32> useCounts;
  for (int32 g = 0; g < groupSizes.Count(); ++g) {
    SerializeTextKey(stream, groupNamespaces[g], TextKeyForm::kHashKept);
    uint32 keyCount = static_cast<uint32>(groupSizes[g]);
    stream.SerializeInt32(keyCount);
    for (int32 i = groupStart[g]; i < groupStart[g] + groupSizes[g]; ++i) {
      // The serializing calls work in both directions and take their value by reference, so
      // constant data is first copied into a local.
      PooledTextKey key = ordered[i]->key.key;
      const LocalizationEntry& entry = ordered[i]->value;
      SerializeTextKey(stream, key, TextKeyForm::kHashKept);
      uint32 sourceHash = entry.sourceHash;
      stream.SerializeInt32(sourceHash);
      // Carries the index the text will get if it is new. Texts "Yes", "No", "Yes" are written as
      // indices 0, 1, 0, with use counts 2 and 1.
      const TextRef probe{&entry.text, texts.Count()};
      const int32 found = seenTexts.LookupId(probe);
      int32 index;
      if (found != -1) {
        index = seenTexts[found].index;
        ++useCounts[index];
      } else {
        index = texts.Count();
        seenTexts.AddNew(probe);
        texts.Add(&entry.text);
        useCounts.Add(1);
      }
      stream.SerializeInt32(index);
    }
  }

  int64 tableOffset = stream.Tell();
  stream.Seek(offsetPosition);
  SerializeInt64(stream, tableOffset);
  // Back to the end of the entries; otherwise the string table would overwrite what follows the
  // offset field.
  stream.Seek(tableOffset);
  int32 count = texts.Count();
  stream.SerializeInt32(count);
  for (int32 i = 0; i < count; ++i) {
    // The cast spares a copy of the text; writing only reads it.
    stream << const_cast<WideString&>(*texts[i]);
    stream.SerializeInt32(useCounts[i]);
  }
  return true;
}

bool LoadLocalizationTableFile(LocalizationEntryTable& table, const WideString& path,
                               int32 priority) {
  std::unique_ptr<SerialStream> reader(OpenReader(path));
  if (reader == nullptr) return false;
  const PooledTextKey sourceFile = path.IsEmpty() ? PooledTextKey() : PooledTextKey(path);
  const bool read = ReadLocalizationTableFile(table, *reader, sourceFile, priority);
  // Close comes first in the condition so that it runs even when reading failed.
  return reader->Close() && read;
}

bool SaveLocalizationTableFile(const LocalizationEntryTable& table, const WideString& path) {
  std::unique_ptr<SerialStream> writer(OpenWriter(path));
  if (writer == nullptr) return false;
  const bool written = WriteLocalizationTableFile(table, *writer);
  return writer->Close() && written;
}

// Does nothing when the directory is missing. A file that fails to load does not stop the others,
// and since all share one priority, the file found first keeps an identity that several contain.
void LoadLocalizationTableDirectory(LocalizationEntryTable& table, const WideString& directory,
                                    int32 priority) {
  FileService* files = FileService::Get();
  if (!files->HasDirectory(directory.Chars())) return;
  WideString pattern(directory);
  pattern.AppendPath(kLocalizationTableFilePattern);
  GrowableArray<WideString> names;
  files->FindFiles(&names, pattern.Chars(), true, false);
  for (const WideString& name : names) {
    WideString path(directory);
    path.AppendPath(name);
    LoadLocalizationTableFile(table, path, priority);
  }
}

// Fills a local descriptor and moves it to out only after every check, so out is unchanged on
// failure.
bool ReadLocalizationDescriptor(LocalizationDescriptor& out, SerialStream& stream,
                                const WideString& path) {
  if (!ReadMagic(stream, kDescriptorFileMagic)) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelWarning, u"%ls is not a localization descriptor",
             path.Chars());
    return false;
  }
  uint8 version = 0;
  stream << version;
  // When the version byte itself couldn't be read, this test is skipped and the error check below
  // reports the truncation.
  if (!stream.HasError() && version != 0) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelError,
             u"%ls is a localization descriptor of version %d; the only known is 0", path.Chars(),
             int32{version});
    return false;
  }
  LocalizationDescriptor read;
  stream << read.nativeCulture << read.resourceName;
  if (stream.HasError()) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelWarning, u"%ls is a truncated localization descriptor",
             path.Chars());
    return false;
  }
  // Either name may be empty, but one such as "../x" makes the whole descriptor refused.
  for (const WideString* name : {&read.nativeCulture, &read.resourceName}) {
    if (!name->IsEmpty() && !IsPlainPathComponent(*name)) {
      KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
               u"%ls names \"%ls\", which is not a plain file name; the descriptor is refused",
               path.Chars(), name->Chars());
      return false;
    }
  }
  out = std::move(read);
  return true;
}

bool WriteLocalizationDescriptor(const LocalizationDescriptor& descriptor, SerialStream& stream) {
  WriteMagic(stream, kDescriptorFileMagic);
  uint8 version = 0;
  stream << version;
  stream << const_cast<WideString&>(descriptor.nativeCulture)
         << const_cast<WideString&>(descriptor.resourceName);
  return true;
}

// Reads the whole file into memory and closes it before parsing.
bool LoadLocalizationDescriptorFile(LocalizationDescriptor& out, const WideString& path) {
  GrowableArray<uint8> bytes;
  {
    std::unique_ptr<SerialStream> reader(OpenReader(path));
    if (reader == nullptr) return false;
    const int64 size = reader->TotalSize();
    // The limit keeps the size within int32 for the cast below; a negative size means it is
    // unknown.
    if (size < 0 || size > 0x7FFFFFFE) {
      reader->Close();
      KEEL_LOG(LocalizationResourceLog, kLogLevelLog, u"Cannot read %ls", path.Chars());
      return false;
    }
    bytes.SetCount(static_cast<int32>(size));
    reader->Serialize(bytes.Data(), size);
    if (!reader->Close()) {
      KEEL_LOG(LocalizationResourceLog, kLogLevelLog, u"Cannot read %ls", path.Chars());
      return false;
    }
  }
  MemoryReaderStream stream(bytes);
  stream.SetLoading(true);
  const bool read = ReadLocalizationDescriptor(out, stream, path);
  return stream.Close() && read;
}

bool SaveLocalizationDescriptorFile(const LocalizationDescriptor& descriptor,
                                    const WideString& path) {
  std::unique_ptr<SerialStream> writer(OpenWriter(path));
  if (writer == nullptr) return false;
  const bool written = WriteLocalizationDescriptor(descriptor, *writer);
  return writer->Close() && written;
}

// True for a name that stays one level inside the directory it is joined to: not empty, without
// '/' or '\', and neither "." nor "..". Longer names with dots, such as "a..b", pass.
bool IsPlainPathComponent(const WideString& name) {
  if (name.IsEmpty()) return false;
  const char16* chars = name.Chars();
  for (int32 i = 0; chars[i] != 0; ++i) {
    if (chars[i] == '/' || chars[i] == '\\') return false;
  }
  const int32 length = name.Len();
  return !(length == 1 && chars[0] == '.') && !(length == 2 && chars[0] == '.' && chars[1] == '.');
}

// Leaves path as it was when the name is refused; what only describes the name in the warning.
bool AppendPlainPathComponent(WideString& path, const WideString& name, const char16* what) {
  if (!IsPlainPathComponent(name)) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
             u"The %ls \"%ls\" is not a plain file name; it is not joined to %ls", what,
             name.Chars(), path.Chars());
    return false;
  }
  path.AppendPath(name);
  return true;
}

}  // namespace keel

/*
 * Builds, saves, loads and searches a directory tree held in flat arrays, whose entries refer to
 * each other by int32 index. The builder turns paths into entries that draw their names from one
 * case-insensitive string table. SerializeDirectoryIndex moves the builder's arrays into a
 * DirectoryIndex, writes them and encrypts the bytes under a valid key; ReadDirectoryIndex runs
 * the other way. Both go through the same Serialize, which fixes the order as mount point,
 * directories, files, strings, and which checks the links of a load before the walks can follow
 * them. The path helpers at the end work on strings alone.
 */
#include "keel/io/containers/directory_index.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/string_serial_form.h"

namespace keel {

namespace {

// A count from the stream: false (stream failed) for one that is negative, above the limit,
// or larger than the bytes left could hold.
bool LoadCount(SerialStream& stream, int32* count, int32 limit, int64 bytesEach) {
  stream << *count;
  if (stream.HasError()) return false;
  // A negative size or position switches the bytes-left test off, and only the limit then bounds
  // the count. The product is taken in int64 so that a large count cannot wrap: with 40 bytes
  // left, 2 entries of 16 bytes pass (32) and 3 are refused (48).
  const int64 total = stream.TotalSize(), position = stream.Tell();
  const bool fits = total < 0 || position < 0 || int64(*count) * bytesEach <= total - position;
  if (*count < 0 || *count > limit || !fits) {
    stream.SetFlag(kSerialFailed, true);
    return false;
  }
  return true;
}

// Treats an entry as kFields consecutive int32 values, so kFields must equal the number of members
// and their declared order is the stored order. Adding, removing or reordering a member changes
// the format.
template <typename Entry, int32 kFields>
void SerializeEntries(SerialStream& stream, GrowableArray<Entry>& entries, int32 limit) {
  int32 count = entries.Count();
  if (stream.IsLoading()) {
    entries.Reset();
    if (!LoadCount(stream, &count, limit, 4 * kFields)) return;
    // Reserving is done only after LoadCount has bounded the count, so a damaged count cannot ask
    // for a huge allocation.
    entries.SetCapacityExact(count);
    for (int32 i = 0; i < count && !stream.HasError(); ++i) {
      Entry entry;
      // All bytes 0xFF make every int32 field -1, the value for none, before the reads fill them.
      std::memset(&entry, 0xFF, sizeof(entry));
      int32* fields = reinterpret_cast<int32*>(&entry);
      for (int32 f = 0; f < kFields; ++f) stream << fields[f];
      entries.Add(entry);
    }
    return;
  }
  stream << count;
  for (Entry& entry : entries) {
    int32* fields = reinterpret_cast<int32*>(&entry);
    for (int32 f = 0; f < kFields; ++f) stream << fields[f];
  }
}

void SerializeStrings(SerialStream& stream, GrowableArray<WideString>& strings) {
  int32 count = strings.Count();
  if (stream.IsLoading()) {
    strings.Reset();
    // Each string takes at least its 4-byte length.
    if (!LoadCount(stream, &count, INT32_MAX, 4)) return;
    // The array grows as strings arrive instead of being reserved from the count, which here is
    // bounded by the bytes left and not by a fixed limit.
    for (int32 i = 0; i < count && !stream.HasError(); ++i) {
      WideString text;
      StringSerialize(stream, text);
      strings.Add(std::move(text));
    }
    return;
  }
  stream << count;
  for (WideString& text : strings) StringSerialize(stream, text);
}

// Accepts -1 as "none"; with a count of 0 it is the one value that passes.
bool InRange(int32 index, int32 count) { return index >= -1 && index < count; }

// The units before the last '/' (empty without one) and the units after it.
int32 LastSlash(const WideString& path) {
  // Gives the index of the last '/', or -1 without one. Callers add 1 to get the start of the last
  // component, so -1 turns into 0 and the whole path is that component.
  for (int32 i = path.Len() - 1; i >= 0; --i) {
    if (path.Chars()[i] == u'/') return i;
  }
  return -1;
}

}  // namespace

void DirectoryIndex::Serialize(SerialStream& stream) {
  StringSerialize(stream, mountPoint);
  SerializeEntries<DirectoryEntry, 4>(stream, directories, kMaxLoadedDirectories);
  SerializeEntries<FileEntry, 3>(stream, files, kMaxLoadedFiles);
  SerializeStrings(stream, strings);
  // The order of the tests matters: LinksFormTree indexes the arrays without checking, so it may
  // run only once LinksAreInRange has passed. Saving checks no links and writes the arrays as they
  // are.
  if (stream.IsLoading() && (stream.HasError() || !LinksAreInRange() || !LinksFormTree())) {
    // A bad link is not a read error, so the flag is raised here; ReadDirectoryIndex looks at
    // nothing else to tell failure. Resetting the whole index also drops the mount point and any
    // entries already read.
    stream.SetFlag(kSerialFailed, true);
    *this = DirectoryIndex();
  }
}

// Tests each link by itself, with no regard to cycles. userData is left out because it does not
// index any of these arrays.
bool DirectoryIndex::LinksAreInRange() const {
  const int32 d = directories.Count(), f = files.Count(), s = strings.Count();
  for (const DirectoryEntry& e : directories) {
    if (!InRange(e.name, s) || !InRange(e.firstChild, d) || !InRange(e.nextSibling, d) ||
        !InRange(e.firstFile, f)) {
      return false;
    }
  }
  for (const FileEntry& e : files) {
    if (!InRange(e.name, s) || !InRange(e.nextFile, f)) return false;
  }
  return true;
}

// The builder makes every directory a child of one parent and every file a member of one
// directory's chain, so a loaded index whose links reach an entry twice, or leave one
// unreached, was not written by it; a cycle would also make every walk over it endless.
bool DirectoryIndex::LinksFormTree() const {
  const int32 d = directories.Count(), f = files.Count();
  if (d == 0) return f == 0;
  // The walk below never follows the root's own sibling link, so it has to be tested separately.
  if (directories[0].nextSibling != -1) return false;
  GrowableArray<uint8> seenDirectory;
  GrowableArray<uint8> seenFile;
  seenDirectory.SetCount(d);
  seenFile.SetCount(f);
  for (int32 i = 0; i < d; ++i) seenDirectory[i] = 0;
  for (int32 i = 0; i < f; ++i) seenFile[i] = 0;
  // A stack of directories whose files and children are still to be visited. Each is marked when
  // it is pushed, so none is pushed twice and the loop ends after at most d rounds.
  GrowableArray<int32> pending;
  pending.Add(0);
  seenDirectory[0] = 1;
  int32 directoriesSeen = 1, filesSeen = 0;
  while (pending.Count() > 0) {
    const int32 directory = pending[pending.Count() - 1];
    pending.RemoveAt(pending.Count() - 1, 1, false);
    for (int32 file = directories[directory].firstFile; file != -1; file = files[file].nextFile) {
      // A chain that loops, or joins another one, arrives at a marked entry and stops here.
      if (seenFile[file] != 0) return false;
      seenFile[file] = 1;
      ++filesSeen;
    }
    for (int32 child = directories[directory].firstChild; child != -1; child = directories[child].nextSibling) {
      if (seenDirectory[child] != 0) return false;
      seenDirectory[child] = 1;
      ++directoriesSeen;
      pending.Add(child);
    }
  }
  // Finds what the walk could not reach. If directory 2 of 3 is linked from nowhere but itself,
  // the walk meets no duplicate, yet directoriesSeen is 2 and not 3.
  return directoriesSeen == d && filesSeen == f;
}

int32 DirectoryIndex::GetFirstChild(int32 directory) const {
  if (directory == -1 || directories.Count() == 0) return -1;
  return directories[directory].firstChild;
}

int32 DirectoryIndex::GetNextDirectory(int32 directory) const {
  if (directory == -1 || directories.Count() == 0) return -1;
  return directories[directory].nextSibling;
}

int32 DirectoryIndex::GetFirstFile(int32 directory) const {
  if (directory == -1 || directories.Count() == 0) return -1;
  return directories[directory].firstFile;
}

// The emptiness test looks at directories, not files: a loaded index without directories has no
// files either, as LinksFormTree requires.
int32 DirectoryIndex::GetNextFile(int32 file) const {
  if (file == -1 || directories.Count() == 0) return -1;
  return files[file].nextFile;
}

int32 DirectoryIndex::GetFileUserData(int32 file) const {
  if (file == -1 || directories.Count() == 0) return -1;
  return files[file].userData;
}

WideString DirectoryIndex::GetFileName(int32 file) const {
  if (file == -1 || directories.Count() == 0) return WideString();
  const int32 name = files[file].name;
  return name == -1 ? WideString() : strings[name];
}

WideString DirectoryIndex::GetDirectoryName(int32 directory) const {
  if (directory == -1 || directories.Count() == 0) return WideString();
  const int32 name = directories[directory].name;
  return name == -1 ? WideString() : strings[name];
}

// Comparing name indices is enough in an index from the builder, because its string table gives
// names that differ only in case the same index.
int32 DirectoryIndex::FindChildDirectory(int32 nameIndex, int32 parent) const {
  // A loaded index may link its chains into a loop: no walk takes more steps than there are
  // directories.
  int32 steps = directories.Count();
  for (int32 child = directories[parent].firstChild; child != -1 && steps-- > 0;
       child = directories[child].nextSibling) {
    if (directories[child].name == nameIndex) return child;
  }
  return -1;
}

int32 KeyedStringTable::FindOrAddIndex(const char16* text, int32 length) {
  WideString key(text, length);
  if (const int32* found = indices_.Find(key)) return *found;
  // The key is copied into strings first and moved into the map after; the other order would store
  // a moved-from string. After "a", a lookup of "A" returns the same index and the stored spelling
  // stays "a".
  const int32 index = strings.Add(key);
  indices_.Add(std::move(key), index);
  return index;
}

DirectoryIndexBuilder::DirectoryIndexBuilder(WideString mount) : mountPoint(std::move(mount)) {
  // The root must exist before any other call, since AddFile starts its descent at directory 0.
  directories.Add(DirectoryEntry{-1, -1, -1, -1});
}

int32 DirectoryIndexBuilder::FindOrAddChildDirectory(const char16* name, int32 length,
                                                     int32 parent) {
  KEEL_CHECKF(parent >= 0 && parent < directories.Count(), "parent directory %d of %d", parent,
              directories.Count());
  const int32 nameIndex = strings.FindOrAddIndex(name, length);
  for (int32 child = directories[parent].firstChild; child != -1;
       child = directories[child].nextSibling) {
    if (directories[child].name == nameIndex) return child;
  }
  // The new entry takes over the parent's old first child as its sibling before the parent is
  // pointed at it. The parent is indexed again after Add, because adding may move the array's
  // storage and a reference held across it would dangle.
  const int32 index = directories.Add(DirectoryEntry{nameIndex, -1, directories[parent].firstChild, -1});
  directories[parent].firstChild = index;
  return index;
}

int32 DirectoryIndexBuilder::AddFileToDirectory(const char16* name, int32 length, int32 directory) {
  KEEL_CHECKF(directory >= 0 && directory < directories.Count(), "directory %d of %d", directory,
              directories.Count());
  const int32 nameIndex = strings.FindOrAddIndex(name, length);
  // No search for an existing name is made, so adding the same file twice gives two entries in the
  // chain.
  const int32 index = files.Add(FileEntry{nameIndex, directories[directory].firstFile, 0});
  directories[directory].firstFile = index;
  return index;
}

int32 DirectoryIndexBuilder::AddFile(const WideString& path) {
  // The mount point is dropped by length and not compared, so callers must pass paths that begin
  // with it. A path shorter than the mount point leaves an empty rest.
  const int32 skip = mountPoint.Len() < path.Len() ? mountPoint.Len() : path.Len();
  const WideString rest = path.DropFirst(skip);
  const int32 slash = LastSlash(rest);
  int32 directory = 0;
  const char16* units = rest.Chars();
  // Each round takes one component before the last '/'. With mount point "/root/", the path
  // "/root/b/c/three" leaves "b/c/three" with slash at 3: b is found or made under the root, c
  // under b, and the name starts at 4 with length 9 - 3 - 1 = 5. Doubled slashes give empty
  // components, which are skipped. Without a '/' the loop does not run and the file joins the
  // root.
  for (int32 start = 0; start < slash;) {
    int32 end = start;
    while (end < slash && units[end] != u'/') ++end;
    if (end > start) directory = FindOrAddChildDirectory(units + start, end - start, directory);
    KEEL_CHECK(directory != -1);
    start = end + 1;
  }
  return AddFileToDirectory(units + slash + 1, rest.Len() - slash - 1, directory);
}

void SerializeDirectoryIndex(DirectoryIndexBuilder&& builder, GrowableArray<uint8>& out,
                             const AesKey& key) {
  // The builder's arrays are moved out, not copied, so the builder is spent afterwards.
  DirectoryIndex index;
  index.mountPoint = std::move(builder.mountPoint);
  index.directories = std::move(builder.directories);
  index.files = std::move(builder.files);
  index.strings = std::move(builder.strings.strings);
  out.SetCount(0);
  MemoryWriterStream stream(out);
  index.Serialize(stream);
  if (!key.IsValid()) return;
  // Whole AES blocks: the tail repeats the data's own leading bytes.
  const int32 size = out.Count();
  // Rounds up to a multiple of 16: 61 bytes become 64, and bytes 61 to 63 repeat bytes 0 to 2. The
  // length before padding is not stored; a load stops after the last string and leaves the padding
  // unread.
  const int32 padded = (size + 15) & ~15;
  if (padded != size) {
    out.AppendUnset(padded - size);
    for (int32 i = size; i < padded; ++i) out[i] = out[(i - size) % size];
  }
  AesEncryptBuffer(out.Data(), uint32(out.Count()), key);
}

OperationStatus* ReadDirectoryIndex(DirectoryIndex* index, OperationStatus* out,
                                    GrowableArray<uint8>& bytes, const AesKey& key) {
  if (bytes.Count() == 0) {
    return &(*out = OperationStatus(StatusCode::kFailed, WideString(u"No directory index.")));
  }
  if (key.IsValid()) {
    // Refused before decryption, so the bytes and the index are both still as the caller passed
    // them.
    if (bytes.Count() % kAesBlockBytes != 0) {
      return &(*out = OperationStatus(StatusCode::kCorrupt,
                                      WideString(u"The directory index is not whole blocks.")));
    }
    AesDecryptBuffer(bytes.Data(), uint32(bytes.Count()), key);
  }
  MemoryReaderStream stream(bytes);
  stream.SetLoading(true);
  index->Serialize(stream);
  if (stream.HasError()) {
    return &(*out = OperationStatus(StatusCode::kCorrupt,
                                    WideString(u"The directory index is damaged.")));
  }
  *out = OperationStatus::Success();
  return out;
}

WideString* CommonDirectoryPrefix(WideString* out, const GrowableArray<WideString>& paths) {
  auto directoryWithSlash = [](const WideString& path) {
    return path.Left(LastSlash(path) + 1);  // "" without a slash
  };
  *out = WideString();
  if (paths.Count() == 0) return out;
  // Picks the path with the most slashes, the first one on a tie, as the starting prefix; its
  // spelling is the one returned.
  int32 deepest = 0, most = -1;
  for (int32 i = 0; i < paths.Count(); ++i) {
    int32 slashes = 0;
    for (int32 u = 0; u < paths[i].Len(); ++u) slashes += paths[i].Chars()[u] == u'/' ? 1 : 0;
    if (slashes > most) {
      most = slashes;
      deepest = i;
    }
  }
  WideString prefix = directoryWithSlash(paths[deepest]);
  for (const WideString& path : paths) {
    const WideString text = directoryWithSlash(path);
    int32 keep = 0;
    for (int32 i = 0; i < text.Len(); ++i) {
      if (text.Chars()[i] != u'/') continue;
      // The comparison runs from the start through the '/' itself, so only whole components match:
      // "/a/bc/" and "/a/bd/" agree up to "/a/" and keep is 3. The length test comes first to keep
      // the comparison inside the prefix.
      if (i >= prefix.Len() || StringCompareNoCaseN(prefix.Chars(), text.Chars(), uint64(i) + 1) != 0) {
        break;
      }
      keep = i + 1;
    }
    // The prefix can only shrink, so one pass over the paths is enough.
    prefix = prefix.Left(keep);
  }
  *out = std::move(prefix);
  return out;
}

bool SplitLastPathComponent(WideString& path, WideString& out) {
  out = WideString();
  if (path.IsEmpty() || (path.Len() == 1 && path.Chars()[0] == u'/')) return false;
  // Only one trailing '/' goes: "a/b/" is cut as "a/b", while "//" becomes "/" and yields an empty
  // component with a true result.
  if (path.Len() > 1 && path.Chars()[path.Len() - 1] == u'/') path.RemoveAt(path.Len() - 1, 1);
  int32 slash = path.Len() - 1;
  while (slash >= 0 && path.Chars()[slash] != u'/') --slash;
  if (slash < 0) {
    out = std::move(path);
    path = WideString(kDefaultPathComponent);
    return true;
  }
  const int32 after = path.Len() - slash - 1;
  if (after > 0) {
    // The component must be copied out before it is removed from path.
    out = path.Mid(slash + 1, after);
    path.RemoveAt(slash + 1, after);
  }
  return true;
}

}  // namespace keel

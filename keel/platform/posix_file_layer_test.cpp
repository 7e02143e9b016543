/*
 * Checks the layer returned by GetPosixFileLayer against real files, mostly by a second route:
 * ScratchDirectory, stat, chmod, link or readlink sets up or reads back what the layer is asked
 * about. The layer takes UTF-16 paths built by At, while the scratch helpers take narrow names
 * below the same directory. Where an error code matters, LastSystemError is read right after the
 * failing call, before another call can change it. Directory walks are collected by visitor
 * objects, and results with several names are sorted or matched by name, since a directory has no
 * promised order.
 */
#include "keel/platform/posix_file_layer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keel/base/last_system_error.h"
#include "keel/base/local_time.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with its own scratch_
// member. layer_ is only a reference to the object the getter returns, and the fixture doesn't own
// it.
class PosixFileLayerTest : public ::testing::Test {
 protected:
  // With no argument this gives the scratch directory itself, and tests that build a path from it
  // add the separator themselves.
  std::u16string At(const std::string& relative = "") const { return scratch_.Wide(relative); }

  PosixFileLayer& layer_ = *GetPosixFileLayer();
  ScratchDirectory scratch_;
};

// Sorting looks at the name alone, which is enough because names within one directory are unique.
// Equality also compares isDirectory, so an entry reported with the wrong kind fails the
// comparison.
struct Entry {
  std::string name;  // below the scratch directory
  bool isDirectory;
  bool operator<(const Entry& other) const { return name < other.name; }
  bool operator==(const Entry& other) const {
    return name == other.name && isDirectory == other.isDirectory;
  }
};

class RecordingVisitor : public EntryVisitor {
 public:
  // The added slash makes the stored prefix cover the separator too: with root "/t/s" the prefix
  // is five characters long, and "/t/s/root/a.txt" is recorded as "root/a.txt". A negative
  // stopAfter never stops the walk.
  RecordingVisitor(const std::string& root, int stopAfter = -1)
      : root_(root + "/"), stopAfter_(stopAfter) {}
  // The entry is recorded before the decision to go on, so stopAfter 1 keeps one entry and then
  // returns false, because 1 < 1 fails. The path must start with the root prefix, as its length is
  // cut off unchecked.
  bool Visit(const char16* path, bool isDirectory) override {
    entries.push_back({NarrowTestText(path).substr(root_.size()), isDirectory});
    return stopAfter_ < 0 || static_cast<int>(entries.size()) < stopAfter_;
  }
  // Sorts a copy, so entries keeps the order in which the walk delivered them.
  std::vector<Entry> Sorted() const {
    std::vector<Entry> sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<Entry> entries;

 private:
  std::string root_;
  int stopAfter_;
};

TEST_F(PosixFileLayerTest, QueriesOfFilesAndDirectories) {
  scratch_.Write("file.txt", "hello");
  scratch_.MakeDirectories("dir");
  EXPECT_TRUE(layer_.HasFile(At("file.txt").c_str()));
  EXPECT_FALSE(layer_.HasFile(At("dir").c_str()));
  EXPECT_FALSE(layer_.HasFile(At("missing").c_str()));
  EXPECT_TRUE(layer_.HasDirectory(At("dir").c_str()));
  EXPECT_FALSE(layer_.HasDirectory(At("file.txt").c_str()));
  // -1 marks "no size", for a missing path and for a directory alike, so it can't be confused with
  // an empty file, whose size is 0.
  EXPECT_EQ(layer_.FileByteCount(At("file.txt").c_str()), 5);
  EXPECT_EQ(layer_.FileByteCount(At("missing").c_str()), -1);
  EXPECT_EQ(layer_.FileByteCount(At("dir").c_str()), -1);
  // A null path is answered like a missing file.
  EXPECT_FALSE(layer_.HasFile(nullptr));
  EXPECT_EQ(layer_.FileByteCount(nullptr), -1);

  // Names are case-sensitive.
  EXPECT_FALSE(layer_.HasFile(At("FILE.TXT").c_str()));

  // One query has to agree with the separate calls above: the same five bytes for the file, and -1
  // for the directory and the missing name.
  const EntryInfo file = layer_.QueryEntryInfo(At("file.txt").c_str());
  EXPECT_TRUE(file.Exists());
  EXPECT_FALSE(file.IsDirectory());
  EXPECT_EQ(file.byteCount, 5);
  const EntryInfo dir = layer_.QueryEntryInfo(At("dir").c_str());
  EXPECT_TRUE(dir.IsDirectory());
  EXPECT_EQ(dir.byteCount, -1);
  const EntryInfo missing = layer_.QueryEntryInfo(At("missing").c_str());
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.byteCount, -1);
  EXPECT_EQ(missing.modifiedTime, kNoFileTime);
}

TEST_F(PosixFileLayerTest, TimesConvertThroughTheUnixEpoch) {
  scratch_.Write("old", "x");
  // utimensat takes the access time first and the modification time second. Both are zero here, so
  // both getters must return exactly kUnixEpochTicks.
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("old").c_str(), epoch, 0), 0);
  EXPECT_EQ(layer_.ModifiedTime(At("old").c_str()), kUnixEpochTicks);
  EXPECT_EQ(layer_.AccessedTime(At("old").c_str()), kUnixEpochTicks);
  EXPECT_EQ(layer_.ModifiedTime(At("missing").c_str()), kNoFileTime);

  // Setting keeps 100 ns precision, before the epoch too, and leaves the access time alone.
  const int64 times[] = {kUnixEpochTicks + 1234567891, kUnixEpochTicks - 15 * kTicksPerSecond - 3,
                         637000000000000001};
  // The first value is 123.4567891 seconds after the epoch. The second lies 15 seconds and 3 ticks
  // before it, which a timespec can only hold as -16 seconds plus 999,999,700 nanoseconds, since
  // its nanoseconds can't be negative. The third ends in a single odd tick, which any coarser
  // rounding would lose.
  for (const int64 ticks : times) {
    layer_.SetModifiedTime(At("old").c_str(), ticks);
    EXPECT_EQ(layer_.ModifiedTime(At("old").c_str()), ticks);
    // The access time was set to the epoch above, so a setter that wrote both times would show up
    // here.
    EXPECT_EQ(layer_.AccessedTime(At("old").c_str()), kUnixEpochTicks);
  }
  // The ends of the tick range split into seconds without overflow; the file system keeps
  // what it can of them, on the same side of the epoch.
  layer_.SetModifiedTime(At("old").c_str(), INT64_MIN);
  EXPECT_LT(layer_.ModifiedTime(At("old").c_str()), kUnixEpochTicks);
  layer_.SetModifiedTime(At("old").c_str(), INT64_MAX);
  EXPECT_GT(layer_.ModifiedTime(At("old").c_str()), kUnixEpochTicks);
  // Goes back to an ordinary time first, because adding the local offset to an extreme one could
  // overflow.
  layer_.SetModifiedTime(At("old").c_str(), times[2]);
  EXPECT_EQ(layer_.ModifiedTimeLocal(At("old").c_str()),
            layer_.ModifiedTime(At("old").c_str()) + LocalTimeOffsetTicks());

  int64 a = 0;
  int64 b = 0;
  // The missing second path must not spoil the result for the first.
  layer_.ModifiedTimePair(At("old").c_str(), At("missing").c_str(), &a, &b);
  EXPECT_EQ(a, layer_.ModifiedTime(At("old").c_str()));
  EXPECT_EQ(b, kNoFileTime);

  // A file written now is stamped with the current UTC time.
  scratch_.Write("new", "x");
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64 nowTicks = kUnixEpochTicks + now.tv_sec * kTicksPerSecond;
  // The margin of five seconds absorbs the dropped nanoseconds of now, the coarser clock used for
  // file stamps and a slow run.
  EXPECT_LT(std::llabs(layer_.ModifiedTime(At("new").c_str()) - nowTicks), 5 * kTicksPerSecond);
}

TEST_F(PosixFileLayerTest, HandlesReadWriteSeekAndResize) {
  // The caller owns the handle and ends it with delete. The test reads the file back through
  // scratch_ only after that.
  FileHandle* writer = layer_.OpenForWrite(At("data").c_str(), false, false);
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->Write("0123456789", 10));
  // An empty write succeeds and a negative count fails. Neither moves the position, so Tell still
  // gives 10.
  EXPECT_TRUE(writer->Write("", 0));
  EXPECT_FALSE(writer->Write("x", -1));
  EXPECT_EQ(writer->Tell(), 10);
  EXPECT_EQ(writer->Size(), 10);
  // Writing "ab" at offset 2 turns the text into "01ab456789", and cutting it to 6 bytes leaves
  // "01ab45". The refused Seek and Resize in between must change nothing.
  EXPECT_TRUE(writer->Seek(2));
  EXPECT_TRUE(writer->Write("ab", 2));
  EXPECT_FALSE(writer->Seek(-1));
  EXPECT_TRUE(writer->Resize(6));
  EXPECT_EQ(writer->Size(), 6);
  EXPECT_FALSE(writer->Resize(-1));
  EXPECT_TRUE(writer->Flush(false));
  EXPECT_TRUE(writer->Flush(true));
  char byte;
  EXPECT_FALSE(writer->Read(&byte, 1));  // opened for writing only
  delete writer;
  EXPECT_EQ(scratch_.Read("data"), "01ab45");

  FileHandle* appender = layer_.OpenForWrite(At("data").c_str(), true, true);
  ASSERT_NE(appender, nullptr);
  // The handle starts at the end of the six existing bytes, so the next write extends the file
  // instead of overwriting it.
  EXPECT_EQ(appender->Tell(), 6);
  EXPECT_TRUE(appender->Write("!", 1));
  delete appender;
  EXPECT_EQ(scratch_.Read("data"), "01ab45!");

  FileHandle* reader = layer_.OpenForRead(At("data").c_str(), false);
  ASSERT_NE(reader, nullptr);
  char text[8] = {};
  EXPECT_TRUE(reader->Read(text, 3));
  EXPECT_EQ(std::string(text, 3), "01a");
  // The file is "01ab45!", seven bytes long, so two back from the end is offset 5 and the read
  // yields "5!". That leaves the position at 7, where even one more byte can't be read.
  EXPECT_TRUE(reader->SeekFromEnd(-2));
  EXPECT_TRUE(reader->Read(text, 2));
  EXPECT_EQ(std::string(text, 2), "5!");
  EXPECT_FALSE(reader->Read(text, 1));  // at the end
  EXPECT_TRUE(reader->Seek(5));
  // Read answers true only when the full count arrives; a short read counts as failure.
  EXPECT_FALSE(reader->Read(text, 3));  // only two bytes remain
  // Asking for zero bytes succeeds wherever the position is.
  EXPECT_TRUE(reader->Read(text, 0));
  EXPECT_FALSE(reader->Write("x", 1));
  delete reader;

  // Opening for writing truncates; the alternate read-open reads the same bytes.
  delete layer_.OpenForWrite(At("data").c_str(), false, false);
  EXPECT_EQ(scratch_.Read("data"), "");
  FileHandle* alternate = layer_.OpenForReadAlternate(At("data").c_str(), true);
  ASSERT_NE(alternate, nullptr);
  // An empty file still opens to a valid handle; only a failed open gives null.
  EXPECT_EQ(alternate->Size(), 0);
  delete alternate;
}

TEST_F(PosixFileLayerTest, FailedOpens) {
  scratch_.MakeDirectories("dir");
  EXPECT_EQ(layer_.OpenForRead(At("missing").c_str(), false), nullptr);
  EXPECT_EQ(LastSystemError(), ENOENT);
  // On Linux a plain open of a directory for reading succeeds, so EISDIR here depends on the layer
  // testing what it has opened.
  EXPECT_EQ(layer_.OpenForRead(At("dir").c_str(), false), nullptr);
  EXPECT_EQ(LastSystemError(), EISDIR);
  EXPECT_EQ(layer_.OpenForWrite(At("dir").c_str(), false, false), nullptr);
  // Opening for writing creates the file but not the directories above it.
  EXPECT_EQ(layer_.OpenForWrite(At("no/such/dir/file").c_str(), false, false), nullptr);
  EXPECT_EQ(layer_.OpenForRead(nullptr, false), nullptr);
  // The asynchronous and mapping opens must refuse a directory just as the ordinary one does.
  EXPECT_EQ(layer_.OpenForAsyncRead(At("dir").c_str()), nullptr);
  EXPECT_EQ(layer_.OpenForMapping(At("dir").c_str()), nullptr);
}

TEST_F(PosixFileLayerTest, RenameNeverReplaces) {
  scratch_.Write("a", "first");
  scratch_.Write("b", "second");
  // The destination comes first and the source second. A plain POSIX rename would silently replace
  // "b", so the layer has to refuse a taken name, and both files must keep their contents.
  EXPECT_FALSE(layer_.RenameFile(At("b").c_str(), At("a").c_str()));
  EXPECT_EQ(LastSystemError(), EEXIST);
  EXPECT_EQ(scratch_.Read("a"), "first");
  EXPECT_EQ(scratch_.Read("b"), "second");

  EXPECT_TRUE(layer_.RenameFile(At("c").c_str(), At("a").c_str()));
  EXPECT_FALSE(scratch_.Exists("a"));
  EXPECT_EQ(scratch_.Read("c"), "first");
  EXPECT_FALSE(layer_.RenameFile(At("d").c_str(), At("missing").c_str()));
}

TEST_F(PosixFileLayerTest, ReplaceMovesOverAndKeepsThePermissions) {
  scratch_.Write("old", "old bytes");
  // The two modes are set explicitly because the umask affects the mode of a new file. They
  // differ, so the final mode shows which file it came from.
  ASSERT_EQ(chmod(scratch_.Path("old").c_str(), 0600), 0);
  scratch_.Write("new", "new bytes");
  ASSERT_EQ(chmod(scratch_.Path("new").c_str(), 0644), 0);
  // Destination first, source second: the bytes come from "new" and the permissions from the file
  // being replaced.
  EXPECT_TRUE(layer_.ReplaceFile(At("old").c_str(), At("new").c_str()));
  EXPECT_FALSE(scratch_.Exists("new"));
  EXPECT_EQ(scratch_.Read("old"), "new bytes");
  struct stat info;
  ASSERT_EQ(stat(scratch_.Path("old").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries and keeps the permission and
  // special bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Onto a missing destination it is a plain move.
  EXPECT_TRUE(layer_.ReplaceFile(At("moved").c_str(), At("old").c_str()));
  EXPECT_EQ(scratch_.Read("moved"), "new bytes");
  EXPECT_FALSE(layer_.ReplaceFile(At("x").c_str(), At("missing").c_str()));
}

TEST_F(PosixFileLayerTest, SameFileIsTheSameInode) {
  scratch_.Write("a.txt", "a");
  // Needs a case-sensitive file system; otherwise this write would land in a.txt and the two names
  // would be one file.
  scratch_.Write("A.txt", "A");
  // A hard link is a second name for the same inode, so text comparison alone would get this pair
  // wrong.
  ASSERT_EQ(link(scratch_.Path("a.txt").c_str(), scratch_.Path("hard").c_str()), 0);
  EXPECT_TRUE(layer_.IsSameFile(At("a.txt").c_str(), At("./a.txt").c_str()));
  EXPECT_TRUE(layer_.IsSameFile(At("a.txt").c_str(), At("hard").c_str()));
  EXPECT_FALSE(layer_.IsSameFile(At("a.txt").c_str(), At("A.txt").c_str()));
  // Missing files compare by their normalised texts, exactly.
  EXPECT_TRUE(layer_.IsSameFile(At("m/../n").c_str(), At("n").c_str()));
  EXPECT_FALSE(layer_.IsSameFile(At("n").c_str(), At("N").c_str()));
  // When only one of the two exists, they can't be the same file.
  EXPECT_FALSE(layer_.IsSameFile(At("a.txt").c_str(), At("n").c_str()));
}

TEST(LastSystemErrorTest, TextOfACodeFitsItsBuffer) {
  char16 text[1024];
  // The size counts char16 units, not bytes.
  SystemErrorText(ENOENT, text, 1024);
  EXPECT_EQ(NarrowTestText(text), "No such file or directory");
  char16 small[4];
  // Four units hold three characters and the terminator, so the text is cut to "No " and still
  // ends properly.
  SystemErrorText(ENOENT, small, 4);
  EXPECT_EQ(NarrowTestText(small), "No ");
}

TEST_F(PosixFileLayerTest, RemovalsAndDirectories) {
  scratch_.Write("file", "x");
  EXPECT_TRUE(layer_.MakeDirectory(At("dir").c_str()));
  EXPECT_TRUE(layer_.MakeDirectory(At("dir").c_str()));  // exists already
  // mkdir reports EEXIST for a directory and a file alike. The layer must tell them apart,
  // accepting the directory above and refusing this file.
  EXPECT_FALSE(layer_.MakeDirectory(At("file").c_str()));
  EXPECT_EQ(LastSystemError(), EEXIST);
  EXPECT_FALSE(layer_.MakeDirectory(At("a/b").c_str()));  // one level only
  EXPECT_FALSE(layer_.RemoveFile(At("dir").c_str()));      // not a file
  scratch_.Write("dir/inside", "y");
  EXPECT_FALSE(layer_.RemoveDirectory(At("dir").c_str()));  // not empty
  // The directory has to be emptied first; RemoveDirectory takes away only an empty one.
  EXPECT_TRUE(layer_.RemoveFile(At("dir/inside").c_str()));
  EXPECT_TRUE(layer_.RemoveDirectory(At("dir").c_str()));
  EXPECT_FALSE(layer_.HasDirectory(At("dir").c_str()));
  EXPECT_TRUE(layer_.RemoveFile(At("file").c_str()));
  // Removing a file that is already gone is a failure here, with ENOENT, unlike RemovePrivateFile.
  EXPECT_FALSE(layer_.RemoveFile(At("file").c_str()));
  EXPECT_EQ(LastSystemError(), ENOENT);
}

TEST_F(PosixFileLayerTest, WriteProtection) {
  scratch_.Write("file", "x");
  EXPECT_FALSE(layer_.IsWriteProtected(At("file").c_str()));
  EXPECT_TRUE(layer_.SetWriteProtected(At("file").c_str(), true));
  EXPECT_TRUE(layer_.IsWriteProtected(At("file").c_str()));
  struct stat info;
  ASSERT_EQ(stat(scratch_.Path("file").c_str(), &info), 0);
  // Protection clears the write bits of owner, group and others together, so a mode of 0644
  // becomes 0444.
  EXPECT_EQ(info.st_mode & 0222, 0u);
  EXPECT_TRUE(layer_.QueryEntryInfo(At("file").c_str()).flags & kEntryIsWriteProtected);
  EXPECT_TRUE(layer_.SetWriteProtected(At("file").c_str(), false));
  EXPECT_FALSE(layer_.IsWriteProtected(At("file").c_str()));
  // A missing file can't be protected, and asking about it answers false, the same as for a
  // writable file.
  EXPECT_FALSE(layer_.SetWriteProtected(At("missing").c_str(), true));
  EXPECT_FALSE(layer_.IsWriteProtected(At("missing").c_str()));

  // A link is refused; the file it names keeps its mode.
  ASSERT_TRUE(scratch_.Link("file", "link"));
  // A plain chmod follows links and would change the mode of "file", so the layer has to notice
  // the link itself.
  EXPECT_FALSE(layer_.SetWriteProtected(At("link").c_str(), true));
  EXPECT_FALSE(layer_.IsWriteProtected(At("file").c_str()));
}

// The expected list also fixes the depth: b.txt inside "sub" and c.txt behind "dirlink" must not
// appear, because a walk reports one level and doesn't enter links.
TEST_F(PosixFileLayerTest, DirectoryWalksReportLinksAsLinks) {
  scratch_.MakeDirectories("root/sub");
  scratch_.MakeDirectories("elsewhere");
  scratch_.Write("root/a.txt", "aaa");
  scratch_.Write("root/sub/b.txt", "b");
  scratch_.Write("elsewhere/c.txt", "cc");
  ASSERT_TRUE(scratch_.Link("elsewhere", "root/dirlink"));
  ASSERT_TRUE(scratch_.Link("root/a.txt", "root/filelink"));

  RecordingVisitor visitor(scratch_.Path());
  EXPECT_TRUE(layer_.VisitDirectory(At("root").c_str(), &visitor));
  const std::vector<Entry> expected = {{"root/a.txt", false},
                                       {"root/dirlink", false},
                                       {"root/filelink", false},
                                       {"root/sub", true}};
  EXPECT_EQ(visitor.Sorted(), expected);

  // A trailing separator gives the same paths.
  RecordingVisitor slash(scratch_.Path());
  EXPECT_TRUE(layer_.VisitDirectory(At("root/").c_str(), &slash));
  EXPECT_EQ(slash.Sorted(), expected);

  // Keeps only the last component of each path, so results can be checked by name in whatever
  // order they arrive.
  struct InfoVisitor : EntryInfoVisitor {
    bool Visit(const char16* path, const EntryInfo& info) override {
      const std::string name = NarrowTestText(path);
      infos.emplace_back(name.substr(name.rfind('/') + 1), info);
      return true;
    }
    std::vector<std::pair<std::string, EntryInfo>> infos;
  } infos;
  EXPECT_TRUE(layer_.VisitDirectoryWithInfo(At("root").c_str(), &infos));
  ASSERT_EQ(infos.infos.size(), 4u);
  for (const auto& [name, info] : infos.infos) {
    EXPECT_TRUE(info.Exists()) << name;
    EXPECT_EQ(info.IsDirectory(), name == "sub") << name;
    // A link to a file reports the size of its target, three bytes here. "dirlink" is not reported
    // as a directory, yet it has no size either, so it shares -1 with "sub".
    const int64 size = name == "a.txt" || name == "filelink" ? 3 : -1;
    EXPECT_EQ(info.byteCount, size) << name;
  }

  RecordingVisitor stopper(scratch_.Path(), 1);
  // A visitor that returns false ends the walk, and the walk then returns false too.
  EXPECT_FALSE(layer_.VisitDirectory(At("root").c_str(), &stopper));
  EXPECT_EQ(stopper.entries.size(), 1u);

  RecordingVisitor none(scratch_.Path());
  // A missing path and a path to a file both fail without a single call to the visitor.
  EXPECT_FALSE(layer_.VisitDirectory(At("missing").c_str(), &none));
  EXPECT_FALSE(layer_.VisitDirectory(At("root/a.txt").c_str(), &none));
  EXPECT_TRUE(none.entries.empty());
}

TEST_F(PosixFileLayerTest, NamesTravelAsUtf8) {
  // The characters take two, three and four bytes in UTF-8, and the last is a surrogate pair in
  // UTF-16, so converting unit by unit would break it.
  const std::u16string name = u"caf\u00e9-\u6f22\u5b57-\U0001F600";
  const std::u16string path = At() + u"/" + name;
  FileHandle* handle = layer_.OpenForWrite(path.c_str(), false, false);
  ASSERT_NE(handle, nullptr);
  delete handle;
  EXPECT_TRUE(scratch_.Exists("caf\xc3\xa9-\xe6\xbc\xa2\xe5\xad\x97-\xf0\x9f\x98\x80"));

  struct Names : EntryVisitor {
    bool Visit(const char16* entry, bool) override {
      seen.emplace_back(entry);
      return true;
    }
    std::vector<std::u16string> seen;
  } names;
  EXPECT_TRUE(layer_.VisitDirectory(At().c_str(), &names));
  // The scratch directory holds just this one file, so the walk must give back exactly the path
  // used to create it.
  ASSERT_EQ(names.seen.size(), 1u);
  EXPECT_EQ(names.seen[0], path);
  EXPECT_EQ(std::u16string(layer_.StoredName(path.c_str()).Chars()), path);
}

// Names that are not UTF-8 (Latin-1 bytes) lose only their bad byte: two such names that differ
// after it still list as two names.
TEST_F(PosixFileLayerTest, NamesThatAreNotUtf8KeepWhatFollowsTheirBadByte) {
  // The letter after \xe9 must not be a hexadecimal digit, or the escape would absorb it. In UTF-8
  // the byte 0xE9 announces a three-byte sequence, so a decoder that skipped the whole sequence
  // would swallow the letter that tells the names apart.
  scratch_.Write("caf\xe9s", "1");
  scratch_.Write("caf\xe9t", "2");
  struct Names : EntryVisitor {
    bool Visit(const char16* entry, bool) override {
      const std::u16string path(entry);
      seen.push_back(path.substr(path.rfind(u'/') + 1));
      return true;
    }
    std::vector<std::u16string> seen;
  } names;
  EXPECT_TRUE(layer_.VisitDirectory(At().c_str(), &names));
  std::sort(names.seen.begin(), names.seen.end());
  // Each bad byte becomes one question mark and the letter after it survives.
  EXPECT_EQ(names.seen, (std::vector<std::u16string>{u"caf?s", u"caf?t"}));
}

TEST_F(PosixFileLayerTest, ExternalPathsAreAbsoluteAndNormalised) {
  // "." and the doubled slash vanish and ".." takes away "b", leaving "/a/c". The result comes
  // from the text; the path needn't exist.
  EXPECT_EQ(std::u16string(layer_.ExternalReadPath(u"/a/./b//../c").Chars()), u"/a/c");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string expected = std::string(cwd) + "/x/y";
  const WideString relative = layer_.ExternalWritePath(u"x/./y");
  // When the tests run in the root directory, cwd is "/" and the joined text would start with two
  // slashes, so that case expects "/x/y".
  EXPECT_EQ(NarrowTestText(relative.Chars()), expected == "//x/y" ? "/x/y" : expected);
}

// A link to a directory inside a copied tree is copied as a link to the same place: the copy
// neither fails on it nor copies what it points at.
TEST_F(PosixFileLayerTest, CopyTreeKeepsLinksToDirectoriesAsLinks) {
  scratch_.MakeDirectories("src/sub");
  scratch_.MakeDirectories("elsewhere");
  scratch_.Write("src/sub/after.txt", "after");
  scratch_.Write("elsewhere/c.txt", "cc");
  ASSERT_TRUE(scratch_.Link("elsewhere", "src/dirlink"));
  // The first round creates dst and the second copies over it, so the link must also be handled
  // where one already exists.
  for (const bool overwrite : {false, true}) {
    EXPECT_TRUE(layer_.CopyTree(At("dst").c_str(), At("src").c_str(), overwrite)) << overwrite;
    EXPECT_EQ(scratch_.Read("dst/sub/after.txt"), "after");
    char target[4096] = {};
    // readlink writes no terminator, so the buffer is zeroed and its last byte held back.
    ASSERT_GT(readlink(scratch_.Path("dst/dirlink").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), scratch_.Path("elsewhere"));
  }
  EXPECT_EQ(scratch_.Read("dst/dirlink/c.txt"), "cc");  // through the link, not a copy
}

TEST_F(PosixFileLayerTest, ResolvedPathsFollowLinksAndKeepTheMissingRest) {
  scratch_.MakeDirectories("real/inner");
  ASSERT_TRUE(scratch_.Link("real", "alias"));
  // The scratch path may itself run through a link, so the expected values are built on the
  // resolved form of "real" rather than on At.
  const std::u16string real = ResolveFilePath(At("real").c_str()).Chars();
  EXPECT_EQ(std::u16string(ResolveFilePath(At("alias/inner").c_str()).Chars()), real + u"/inner");
  EXPECT_EQ(std::u16string(ResolveFilePath(At("alias/missing/name").c_str()).Chars()),
            real + u"/missing/name");
  // "alias" leads to "real", whose parent is the scratch directory, so going up and into "real"
  // ends at the same place.
  EXPECT_EQ(std::u16string(ResolveFilePath(At("alias/../real").c_str()).Chars()), real);
}

TEST_F(PosixFileLayerTest, CopyOntoItselfIsRefused) {
  scratch_.Write("a", "keep me");
  ASSERT_EQ(link(scratch_.Path("a").c_str(), scratch_.Path("hard").c_str()), 0);
  // A copy that truncated its destination first would destroy its own source. The three cases
  // reach one file by the same text, a hard link and another spelling, so comparing path texts is
  // not enough.
  EXPECT_FALSE(layer_.CopyFile(At("a").c_str(), At("a").c_str(), false, false));
  EXPECT_FALSE(layer_.CopyFile(At("hard").c_str(), At("a").c_str(), false, false));
  EXPECT_FALSE(layer_.CopyFile(At("./a").c_str(), At("a").c_str(), false, false));
  EXPECT_EQ(scratch_.Read("a"), "keep me");
}

}  // namespace
}  // namespace keel

/*
 * Checks the saving stream from the outside: each test opens a writer through the file service,
 * writes to it, and looks at the scratch directory, the recorded layer calls and the log. Most of
 * the checks come in pairs, one before Close and one after it, since the target may change only at
 * the close. The layer can be told to fail its writes, which drives the error paths without a full
 * disk.
 */
#include "keel/files/file_writer_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keel/files/discard_serial_stream.h"
#include "keel/files/faulty_file_layer_testing.h"
#include "keel/files/file_service.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// The service, scratch directory, layer and log used below come from the base fixture; this class
// adds only shorthand for opening, writing and listing.
class FileWriterStreamTest : public FileServiceTest {
 protected:
  std::unique_ptr<SerialStream> Open(const std::string& relative, WriteFlags flags = 0) {
    return std::unique_ptr<SerialStream>(service_.OpenWriter(scratch_.Wide(relative).c_str(), flags));
  }
  static void Write(SerialStream& stream, const std::string& bytes) {
    // Serialize takes a pointer to non-const data, so the bytes are copied into a string that can
    // give one. The copy may die on return because the stream has buffered or written the bytes by
    // then.
    std::string copy = bytes;
    stream.Serialize(copy.data(), static_cast<int64>(copy.size()));
  }
  // The names in the scratch directory (the temporary files show here).
  std::vector<std::string> Names() const {
    // Lists one level only, in no fixed order, so the tests compare either the count or a list of
    // a single name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(FileWriterStreamTest, SavesThroughATemporaryFileThatReplacesTheTarget) {
  scratch_.Write("f", "old contents");
  std::unique_ptr<SerialStream> writer = Open("f");
  // An ASSERT, as the lines below would dereference a null writer.
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->IsSaving());
  EXPECT_TRUE(writer->IsPersistent());
  Write(*writer, "new");
  // Pushes the bytes out of the buffer, so the next check shows that written bytes, not just held
  // ones, stay away from the target.
  writer->Flush();
  // Until the close the target keeps its old bytes; the new ones wait beside it.
  EXPECT_EQ(scratch_.Read("f"), "old contents");
  // The target and the temporary file.
  EXPECT_EQ(Names().size(), 2u);
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(scratch_.Read("f"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"f"});
  EXPECT_EQ(layer_.fullFlushes, 1);  // stored before the move
}

// No Close is called: the end of the inner scope destroys the writer, and the checks after it see
// the finished file.
TEST_F(FileWriterStreamTest, DestructionSavesLikeClose) {
  {
    std::unique_ptr<SerialStream> writer = Open("f");
    Write(*writer, "kept");
  }
  EXPECT_EQ(scratch_.Read("f"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"f"});
}

TEST_F(FileWriterStreamTest, BufferFlushesWhenFullAndLargeWritesGoStraight) {
  std::unique_ptr<SerialStream> writer = Open("f");
  // The reference cast throws if the service hands out another class. The sizes below are all
  // chosen around this limit of 4096.
  EXPECT_EQ(dynamic_cast<FileWriterSerialStream&>(*writer).BufferLimit(), 4096);
  writer->Flush();  // an empty buffer writes and flushes nothing
  EXPECT_TRUE(layer_.writes.empty());
  EXPECT_EQ(layer_.flushes, 0);

  Write(*writer, std::string(4095, 'a'));
  Write(*writer, "b");  // exactly fills the buffer: still held
  EXPECT_TRUE(layer_.writes.empty());
  Write(*writer, "c");  // one more: the full buffer goes out
  EXPECT_EQ(layer_.writes, (std::vector<long long>{4096}));
  Write(*writer, std::string(4096, 'd'));  // the buffered byte first, then straight
  EXPECT_EQ(layer_.writes, (std::vector<long long>{4096, 1, 4096}));
  // The buffer is empty after the straight write above, so no small write comes before the 5000.
  Write(*writer, std::string(5000, 'e'));
  EXPECT_EQ(layer_.writes, (std::vector<long long>{4096, 1, 4096, 5000}));
  Write(*writer, std::string(3000, 'f'));
  // 1096 of these bytes complete the 4096 that go out; the other 1904 stay held.
  Write(*writer, std::string(3000, 'g'));  // fills the buffer up, flushes, keeps the rest
  EXPECT_EQ(layer_.writes, (std::vector<long long>{4096, 1, 4096, 5000, 4096}));
  EXPECT_EQ(writer->Tell(), 4096 + 1 + 4096 + 5000 + 6000);
  // Tell already counts the 1904 held bytes, and TotalSize writes them out before it asks for the
  // size, so the two agree.
  EXPECT_EQ(writer->TotalSize(), writer->Tell());
  EXPECT_TRUE(writer->Close());
  const std::string expected = std::string(4095, 'a') + "bc" + std::string(4096, 'd') +
                               std::string(5000, 'e') + std::string(3000, 'f') +
                               std::string(3000, 'g');
  EXPECT_EQ(scratch_.Read("f"), expected);
}

TEST_F(FileWriterStreamTest, SeekWritesOutTheBufferFirst) {
  std::unique_ptr<SerialStream> writer = Open("f");
  Write(*writer, "abcdef");
  // The six bytes must reach the file at 0 to 5 before the move to 2. XY then replaces "cd", and
  // the position ends at 2 + 2 = 4.
  writer->Seek(2);
  Write(*writer, "XY");
  EXPECT_EQ(writer->Tell(), 4);
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(scratch_.Read("f"), "abXYef");
}

TEST_F(FileWriterStreamTest, AppendWritesInPlace) {
  scratch_.Write("log", "one\n");
  std::unique_ptr<SerialStream> writer = Open("log", kWriteAppend);
  // The position starts at the end of the existing four bytes, not at 0.
  EXPECT_EQ(writer->Tell(), 4);
  Write(*writer, "two\n");
  writer->Flush();
  // Seen before the close, since appending uses no temporary file.
  EXPECT_EQ(scratch_.Read("log"), "one\ntwo\n");
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(Names(), std::vector<std::string>{"log"});
}

TEST_F(FileWriterStreamTest, MissingDirectoriesAreMade) {
  std::unique_ptr<SerialStream> writer = Open("a/b/c/f");
  ASSERT_NE(writer, nullptr);
  Write(*writer, "deep");
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(scratch_.Read("a/b/c/f"), "deep");
}

// A path that cannot be opened gives a null stream, unlike the write-protected file of the next
// test, which gives a stream that has failed.
TEST_F(FileWriterStreamTest, UnopenablePathsAreNull) {
  scratch_.Write("file", "x");
  EXPECT_EQ(Open("file/below"), nullptr);  // a file where a directory must be
  scratch_.MakeDirectories("dir");
  EXPECT_EQ(Open("dir"), nullptr);
  EXPECT_EQ(service_.OpenWriter(u"", 0), nullptr);
}

TEST_F(FileWriterStreamTest, WriteProtectedFileGetsAFailedDiscardingStream) {
  scratch_.Write("ro", "protected");
  ASSERT_TRUE(layer_.SetWriteProtected(scratch_.Wide("ro").c_str(), true));
  std::unique_ptr<SerialStream> writer = Open("ro");
  ASSERT_NE(dynamic_cast<DiscardSerialStream*>(writer.get()), nullptr);
  EXPECT_TRUE(writer->HasError());
  Write(*writer, "lost");
  // The discarding stream still counts the four bytes it throws away.
  EXPECT_EQ(writer->Tell(), 4);
  EXPECT_FALSE(writer->Close());
  EXPECT_EQ(scratch_.Read("ro"), "protected");
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 1u);

  // Quietly: the same stream, no log.
  writer = Open("ro", kWriteQuiet);
  EXPECT_TRUE(writer->HasError());
  // Still the one line from the first open: the quiet open added none.
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 1u);

  // Overriding the protection writes the file.
  writer = Open("ro", kWriteOverrideWriteProtection);
  Write(*writer, "replaced");
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(scratch_.Read("ro"), "replaced");
  EXPECT_FALSE(layer_.IsWriteProtected(scratch_.Wide("ro").c_str()));
}

TEST_F(FileWriterStreamTest, ReplacedFileKeepsItsPermissions) {
  scratch_.Write("secret", "old");
  ASSERT_EQ(chmod(scratch_.Path("secret").c_str(), 0600), 0);
  std::unique_ptr<SerialStream> writer = Open("secret");
  Write(*writer, "new");
  EXPECT_TRUE(writer->Close());
  struct stat info;
  ASSERT_EQ(stat(scratch_.Path("secret").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds and keeps the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A save through a symbolic link reaches the file the link leads to, through a temporary file
// beside that file: the link stays a link, the file keeps its mode, and no temporary file is
// left in either directory.
TEST_F(FileWriterStreamTest, SavesThroughSymbolicLinksReplaceTheFileTheyLeadTo) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it names), in order
    bool targetExists;
  };
  const Row rows[] = {
      {"a relative link", {{"l", "real/t"}}, true},
      {"an absolute link", {{"l", scratch_.Path("real/t")}}, true},
      {"a link to a link", {{"m", "real/t"}, {"l", "m"}}, true},
      {"a link from another directory", {{"sub/l", "../real/t"}}, true},
      {"a link to a file not made yet", {{"l", "real/t"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without the names of the row before, as symlink fails on a name that exists.
    // Removing a link leaves the file it leads to alone, and removing a missing name is no error.
    std::filesystem::remove_all(scratch_.Path("real"));
    std::filesystem::remove_all(scratch_.Path("sub"));
    for (const char* name : {"l", "m"}) std::filesystem::remove(scratch_.Path(name));
    scratch_.MakeDirectories("real");
    scratch_.MakeDirectories("sub");
    if (row.targetExists) {
      scratch_.Write("real/t", "old");
      ASSERT_EQ(chmod(scratch_.Path("real/t").c_str(), 0640), 0);
    }
    for (const auto& [link, target] : row.links) ASSERT_EQ(symlink(target.c_str(), scratch_.Path(link).c_str()), 0);
    // The last link of a row is the one saved through; earlier ones are steps on its way, as m is
    // for l.
    const std::string saved = row.links.back().first;
    std::unique_ptr<SerialStream> writer = Open(saved);
    ASSERT_NE(writer, nullptr);
    Write(*writer, "new");
    EXPECT_TRUE(writer->Close());
    EXPECT_EQ(scratch_.Read("real/t"), "new");
    for (const auto& [link, target] : row.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(scratch_.Path(link))) << link;
    }
    struct stat info;
    ASSERT_EQ(stat(scratch_.Path("real/t").c_str(), &info), 0);
    // A file that did not exist before has no earlier mode to keep.
    if (row.targetExists) {
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    for (const char* directory : {"", "real", "sub"}) {
      for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path(directory))) {
        EXPECT_NE(entry.path().extension().string(), ".tmp") << entry.path();
      }
    }
  }
  // Links that lead to each other lead to no file: the save replaces the link it was given.
  for (const char* name : {"l", "m"}) std::filesystem::remove(scratch_.Path(name));
  ASSERT_EQ(symlink("m", scratch_.Path("l").c_str()), 0);
  ASSERT_EQ(symlink("l", scratch_.Path("m").c_str()), 0);
  std::unique_ptr<SerialStream> writer = Open("l");
  ASSERT_NE(writer, nullptr);
  Write(*writer, "looped");
  EXPECT_TRUE(writer->Close());
  // Reading works only if l has become a plain file, because opening a link in a loop fails.
  EXPECT_EQ(scratch_.Read("l"), "looped");
}

TEST_F(FileWriterStreamTest, FailingWritesLogOnceAndLeaveTheTargetAlone) {
  for (const WriteFlags flags : {WriteFlags{0}, kWriteQuiet}) {
    scratch_.Write("f", "old");
    std::unique_ptr<SerialStream> writer = Open("f", flags);
    layer_.failWrites = true;
    // Forgets the writes of the turn before, so the count below is of this stream alone.
    layer_.writes.clear();
    // 5000 is over the limit of 4096, so the write is tried at once and not at the close.
    Write(*writer, std::string(5000, 'a'));  // straight: fails
    Write(*writer, std::string(5000, 'b'));  // nothing more is tried
    Write(*writer, std::string(10, 'c'));
    EXPECT_TRUE(writer->HasError());
    // The layer records the attempt even though it fails; the second block and the ten held bytes
    // never reach it.
    EXPECT_EQ(layer_.writes.size(), 1u);
    EXPECT_FALSE(writer->Close());
    layer_.failWrites = false;
    EXPECT_EQ(scratch_.Read("f"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"f"});
  }
  // One error for the loud stream, none for the quiet one.
  const std::vector<std::u16string> errors = log_.FileLines(kLogLevelError);
  // An ASSERT, as the next line reads the first element.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(u"No space left on device"), std::u16string::npos);
}

// Five bytes stay in the buffer, so the failure first appears inside Close, which must report it
// and remove the temporary file. There was no target before, so the directory ends up empty.
TEST_F(FileWriterStreamTest, FailedBufferWriteFailsTheClose) {
  std::unique_ptr<SerialStream> writer = Open("f");
  Write(*writer, "small");
  layer_.failWrites = true;
  EXPECT_FALSE(writer->Close());
  EXPECT_FALSE(scratch_.Exists("f"));
  EXPECT_EQ(Names().size(), 0u);
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 1u);
}

// The target is missing at the open and appears later, so the flag has to hold at the final move
// as well: the move is refused and the late bytes are dropped.
TEST_F(FileWriterStreamTest, KeepExistingNeverReplaces) {
  std::unique_ptr<SerialStream> writer = Open("f", kWriteKeepExisting);
  Write(*writer, "late");
  scratch_.Write("f", "first");  // appears while the stream writes
  EXPECT_FALSE(writer->Close());
  EXPECT_EQ(scratch_.Read("f"), "first");
  EXPECT_EQ(Names(), std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace keel

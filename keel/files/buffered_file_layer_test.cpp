/*
 * Tests the read buffer first over a file in memory, then through the layer on real files.
 * MemoryHandle logs the size of each read and counts the seeks it receives, so a test can check
 * how the bytes were fetched as well as what they were. BufferedMemoryFile joins such a handle to
 * a BufferedFileHandle, and its ReadAt seeks, reads and compares in one step. Switches on the
 * memory handle make seeks, reads or writes fail, to show that the buffer recovers without
 * returning wrong bytes.
 */
#include "keel/files/buffered_file_layer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// A file in memory that counts what is asked of it and can be told to fail.
class MemoryHandle final : public FileHandle {
 public:
  explicit MemoryHandle(int64 size) : bytes(static_cast<size_t>(size)) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = Pattern(static_cast<int64>(i));
  }
  // Without the added block number all blocks would be identical, since 65536 * 7 is a multiple of
  // 256. With it, offset 0 gives 0 and offset 65536 gives 1, so bytes served from the wrong block
  // are noticed.
  static unsigned char Pattern(int64 offset) {
    return static_cast<unsigned char>((offset * 7 + offset / 65536) & 0xff);
  }

  int64 Tell() override { return position; }
  bool Seek(int64 to) override {
    ++seeks;
    if (failSeeks || to < 0 || to > Size()) return false;
    position = to;
    return true;
  }
  bool SeekFromEnd(int64 offset) override { return Seek(Size() + offset); }
  bool Read(void* destination, int64 n) override {
    // Recorded before the failure check, so refused reads count as well.
    reads.push_back(n);
    if (failReads || n > Size() - position) return false;
    std::copy_n(bytes.begin() + position, n, static_cast<unsigned char*>(destination));
    position += n;
    return true;
  }
  bool Write(const void* source, int64 n) override {
    if (failWrites) {
      // Only the position moves, by half the count, and no byte changes. For a write of 2 at
      // offset 0 it ends at 1, where the buffer must not assume it still stands at 0.
      position += n / 2;  // a partial write
      return false;
    }
    const auto* from = static_cast<const unsigned char*>(source);
    if (position + n > Size()) bytes.resize(static_cast<size_t>(position + n));
    std::copy_n(from, n, bytes.begin() + position);
    position += n;
    return true;
  }
  bool Flush(bool) override { return true; }
  bool Resize(int64 newSize) override {
    bytes.resize(static_cast<size_t>(newSize));
    // Shrinking pulls the position back to the new end, which lets the tests see whether the
    // buffer takes it over.
    position = std::min(position, newSize);
    return true;
  }
  int64 Size() override { return static_cast<int64>(bytes.size()); }

  std::vector<unsigned char> bytes;
  int64 position = 0;
  std::vector<int64> reads;  // the byte count of each inner read
  int seeks = 0;
  bool failSeeks = false;
  bool failReads = false;
  bool failWrites = false;
};

constexpr int64 kBlock = BufferedFileHandle::kBlockBytes;

// A buffered handle over a memory file of the given size (the memory file stays reachable).
struct BufferedMemoryFile {
  // The handle owns the memory file and deletes it, so the raw pointer is valid for as long as
  // this struct lives. memory must stay declared before handle, whose constructor uses it.
  explicit BufferedMemoryFile(int64 size, bool canRead = true, bool canWrite = false)
      : memory(new MemoryHandle(size)), handle(memory, canRead, canWrite) {}

  // Reads n bytes at position and checks them against the pattern.
  bool ReadAt(int64 position, int64 n) {
    if (!handle.Seek(position)) return false;
    // A negative count cannot size a vector, so it goes straight to the handle, which must refuse
    // it before touching the null destination.
    if (n < 0) return handle.Read(nullptr, n);
    std::vector<unsigned char> out(static_cast<size_t>(n));
    if (!handle.Read(out.data(), n)) return false;
    for (int64 i = 0; i < n; ++i) {
      // Compares with the file's current bytes, not with Pattern, so the check also holds after
      // writes.
      if (out[i] != memory->bytes[position + i]) {
        ADD_FAILURE() << "byte " << position + i << " differs";
        return false;
      }
    }
    return true;
  }

  MemoryHandle* memory;
  BufferedFileHandle handle;
};

struct ReadStep {
  int64 position;
  int64 bytes;
  bool succeeds;
};
struct ReadCase {
  const char* what;
  int64 fileSize;
  std::vector<ReadStep> steps;
  std::vector<int64> innerReads;  // what the inner handle is asked to read, in order
};

TEST(BufferedFileHandleTest, ReadsAreServedFromTwoAlternatingBlocks) {
  const int64 size = 5 * kBlock + 1000;
  // In the third-block case, block 0 fills the first half and block 1 the second, then block 2
  // replaces block 0. Block 1 is still held, but returning to block 0 costs a fourth inner read.
  // In the end-of-file case the last block has only 1000 bytes, and the request for 51 fails on
  // the range check without another inner read.
  const ReadCase cases[] = {
      {"an aligned block read fills one half", size, {{0, kBlock, true}}, {kBlock}},
      {"one byte more bypasses the halves", size, {{0, kBlock + 1, true}}, {kBlock + 1}},
      {"small reads inside one block cost one inner read",
       size,
       {{10, 100, true}, {5000, 3, true}, {0, 10, true}, {kBlock - 1, 1, true}},
       {kBlock}},
      {"a read across a boundary fills the second half",
       size,
       {{kBlock - 10, 20, true}},
       {kBlock, kBlock}},
      {"block A, block B, block A again",
       size,
       {{100, 10, true}, {kBlock + 100, 10, true}, {200, 10, true}},
       {kBlock, kBlock}},
      {"a third block replaces the older half",
       size,
       {{100, 10, true}, {kBlock + 100, 10, true}, {2 * kBlock, 10, true},
        {kBlock + 5, 1, true}, {100, 10, true}},
       {kBlock, kBlock, kBlock, kBlock}},
      {"a read ending at the end of the file, then one byte more",
       size,
       {{size - 50, 50, true}, {size - 50, 51, false}},
       {1000}},
      {"the last block is short", 1000, {{0, 1000, true}, {999, 1, true}}, {1000}},
      {"reads of nothing and negative counts", size, {{7, 0, true}, {7, -1, false}}, {}},
      {"a large read takes what a half holds first",
       size,
       {{kBlock + 10, 1, true}, {kBlock + 10, 2 * kBlock, true}},
       {kBlock, 2 * kBlock - (kBlock - 10)}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file for each case starts with empty halves and an empty read log.
    BufferedMemoryFile file(c.fileSize);
    for (const ReadStep& step : c.steps) {
      EXPECT_EQ(file.ReadAt(step.position, step.bytes), step.succeeds)
          << "at " << step.position << " for " << step.bytes;
    }
    EXPECT_EQ(file.memory->reads, c.innerReads);
  }
}

TEST(BufferedFileHandleTest, RandomReadsMatchTheFile) {
  const int64 size = 4 * kBlock + 333;
  BufferedMemoryFile file(size);
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const int64 position = static_cast<int64>(random() % size);
    // Every fiftieth read may be up to nearly three blocks long and so can take the path around
    // the halves; the others stay below 300 bytes and mostly hit or refill them. The count is cut
    // at the end of the file, because a longer read would fail as a whole.
    const int64 n = std::min<int64>(static_cast<int64>(random() % (i % 50 == 0 ? 3 * kBlock : 300)),
                                    size - position);
    ASSERT_TRUE(file.ReadAt(position, n)) << position << " " << n;
    EXPECT_EQ(file.handle.Tell(), position + n);
  }
}

TEST(BufferedFileHandleTest, SeeksMoveOnlyTheLogicalPosition) {
  BufferedMemoryFile file(1000);
  // The end itself is a valid position; one past it is not.
  EXPECT_TRUE(file.handle.Seek(1000));
  EXPECT_FALSE(file.handle.Seek(1001));
  EXPECT_FALSE(file.handle.Seek(-1));
  EXPECT_TRUE(file.handle.SeekFromEnd(-10));
  EXPECT_EQ(file.handle.Tell(), 990);
  EXPECT_FALSE(file.handle.SeekFromEnd(1));
  EXPECT_FALSE(file.handle.SeekFromEnd(-1001));
  // Refused seeks leave the position where it was.
  EXPECT_EQ(file.handle.Tell(), 990);
  EXPECT_EQ(file.memory->seeks, 0);
}

TEST(BufferedFileHandleTest, WritesGoThroughAndEmptyTheHalves) {
  BufferedMemoryFile file(3 * kBlock, true, true);
  ASSERT_TRUE(file.ReadAt(100, 10));
  const unsigned char mark[4] = {1, 2, 3, 4};
  // The write covers offsets 102 to 105 inside the block already held. A read from 100 must then
  // find the marks at indexes 2 to 5, which a stale half would not give.
  ASSERT_TRUE(file.handle.Seek(102));
  ASSERT_TRUE(file.handle.Write(mark, 4));
  EXPECT_EQ(file.handle.Size(), 3 * kBlock);
  EXPECT_EQ(file.handle.Tell(), 106);

  unsigned char back[8] = {};
  ASSERT_TRUE(file.handle.Seek(100));
  ASSERT_TRUE(file.handle.Read(back, 8));
  EXPECT_EQ(back[2], 1);
  EXPECT_EQ(back[5], 4);
  EXPECT_EQ(file.memory->reads.size(), 2u);  // refilled after the write

  // Starting two bytes before the end, a write of four overwrites two and adds two, so the size
  // grows by 2.
  ASSERT_TRUE(file.handle.SeekFromEnd(-2));
  ASSERT_TRUE(file.handle.Write(mark, 4));
  EXPECT_EQ(file.handle.Size(), 3 * kBlock + 2);
  EXPECT_EQ(file.memory->Size(), 3 * kBlock + 2);

  ASSERT_TRUE(file.handle.Resize(10));
  EXPECT_EQ(file.handle.Size(), 10);
  EXPECT_EQ(file.handle.Tell(), 10);
  // After the resize only one byte is left at offset 9, so a read of two fails.
  EXPECT_FALSE(file.ReadAt(9, 2));
  EXPECT_TRUE(file.ReadAt(0, 10));
}

TEST(BufferedFileHandleTest, WhatTheOpenModeAllows) {
  const unsigned char byte = 0;
  unsigned char out = 0;
  BufferedMemoryFile reader(100, true, false);
  EXPECT_FALSE(reader.handle.Write(&byte, 1));
  EXPECT_FALSE(reader.handle.Flush(false));
  EXPECT_FALSE(reader.handle.Resize(0));
  EXPECT_EQ(reader.memory->Size(), 100);

  BufferedMemoryFile writerOnly(100, false, true);
  EXPECT_FALSE(writerOnly.handle.Read(&out, 1));
  // The refusal comes before the inner handle is asked for anything.
  EXPECT_TRUE(writerOnly.memory->reads.empty());
  EXPECT_TRUE(writerOnly.handle.Write(&byte, 1));
  EXPECT_TRUE(writerOnly.handle.Flush(true));
}

TEST(BufferedFileHandleTest, FailuresOfTheInnerHandleNeverGiveWrongBytes) {
  // A failed seek before a refill fails the read instead of filling a half from elsewhere.
  BufferedMemoryFile file(3 * kBlock, true, true);
  ASSERT_TRUE(file.ReadAt(0, 10));
  file.memory->failSeeks = true;
  // The first read left the inner handle at the end of block 0, so block 2 needs a seek, and that
  // seek fails. The read log still has one entry because no read is tried after it.
  EXPECT_FALSE(file.ReadAt(2 * kBlock, 10));
  EXPECT_EQ(file.memory->reads.size(), 1u);
  const unsigned char mark[2] = {9, 9};
  ASSERT_TRUE(file.handle.Seek(kBlock * 2));
  EXPECT_FALSE(file.handle.Write(mark, 2));
  file.memory->failSeeks = false;
  EXPECT_TRUE(file.ReadAt(2 * kBlock, 10));

  // After a partial write the inner position is unknown: the next read seeks first.
  file.memory->failWrites = true;
  ASSERT_TRUE(file.handle.Seek(0));
  // The seek to 0 succeeds and the write then leaves the inner handle at 1. If the buffer still
  // believed it stood at 0, the next read would skip its seek and return bytes shifted by one.
  EXPECT_FALSE(file.handle.Write(mark, 2));
  file.memory->failWrites = false;
  EXPECT_TRUE(file.ReadAt(0, 10));

  // A failed refill leaves no window claiming bytes it does not hold.
  file.memory->failReads = true;
  EXPECT_FALSE(file.ReadAt(kBlock, 10));
  file.memory->failReads = false;
  // The same block is asked for again: had the failed refill kept its window, this would be served
  // from bytes that were never read.
  EXPECT_TRUE(file.ReadAt(kBlock, 10));
}

class BufferedFileLayerTest : public ::testing::Test {
 protected:
  // The layer is initialized directly on the platform's layer, without ShouldUse, so no command
  // line decides whether these tests get buffering.
  BufferedFileLayerTest() { layer_.Initialize(GetPosixFileLayer(), nullptr); }
  ScratchDirectory scratch_;
  BufferedFileLayer layer_;
};

TEST_F(BufferedFileLayerTest, OpensAreWrappedAndFailuresStayNull) {
  std::string content(3 * kBlock + 17, 'x');
  // The text repeats every 23 characters, which does not divide the block size, so the same offset
  // in neighbouring blocks holds different letters.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  scratch_.Write("data.bin", content);
  const std::u16string path = scratch_.Wide("data.bin");

  FileHandle* reader = layer_.OpenForRead(path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(dynamic_cast<BufferedFileHandle*>(reader), nullptr);
  EXPECT_EQ(reader->Size(), static_cast<int64>(content.size()));
  std::string got(100, '\0');
  // The 100 bytes straddle the first block boundary, so both halves take part.
  ASSERT_TRUE(reader->Seek(kBlock - 50));
  ASSERT_TRUE(reader->Read(got.data(), 100));
  EXPECT_EQ(got, content.substr(kBlock - 50, 100));
  delete reader;

  EXPECT_EQ(layer_.OpenForRead(scratch_.Wide("missing").c_str(), false), nullptr);

  const std::u16string out = scratch_.Wide("out.bin");
  FileHandle* writer = layer_.OpenForWrite(out.c_str(), false, false);
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->Write("hello", 5));
  char byte = 0;
  // Opened without shareRead, so the wrapper refuses to read.
  EXPECT_FALSE(writer->Read(&byte, 1));
  EXPECT_TRUE(writer->Flush(false));
  // Deleting the wrapper also deletes the inner handle and so closes the file before it is read
  // back.
  delete writer;
  EXPECT_EQ(scratch_.Read("out.bin"), "hello");

  FileHandle* appender = layer_.OpenForWrite(out.c_str(), true, false);
  ASSERT_NE(appender, nullptr);
  // The wrapper takes its starting position from the inner handle; starting at 0 instead would
  // lose the append position.
  EXPECT_EQ(appender->Tell(), 5);
  EXPECT_TRUE(appender->Write(" you", 4));
  delete appender;
  EXPECT_EQ(scratch_.Read("out.bin"), "hello you");
}

}  // namespace
}  // namespace keel

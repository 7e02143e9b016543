/*
 * Tests the reading stream through the file service, over real files in a scratch directory. The
 * fixture's layer counts the reads that reach the file and can make them fail, which lets the
 * tests tell a read served from the window from one that went to the file. Files hold a pattern
 * tied to the offset, so wrong positions show up as wrong bytes. The service asks for a 1024-byte
 * buffer, and many sizes and offsets below are chosen around that number.
 */
#include "keel/files/file_reader_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/files/faulty_file_layer_testing.h"
#include "keel/files/file_service.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// Bytes whose value tells their offset, so that a read from the wrong place shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term breaks the 256-byte period that i * 7 alone would have: offset 0 gives 0,
  // while offset 256 gives 1792 + 1, which is 1 after the mask.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

class FileReaderStreamTest : public FileServiceTest {
 protected:
  // A reader over a new file of that many pattern bytes.
  std::unique_ptr<FileReaderSerialStream> Open(size_t size) {
    scratch_.Write("f", Pattern(size));
    SerialStream* stream = service_.OpenReader(scratch_.Wide("f").c_str(), 0);
    // The cast gives the tests access to BufferLimit; a stream of another type would come back as
    // null.
    return std::unique_ptr<FileReaderSerialStream>(dynamic_cast<FileReaderSerialStream*>(stream));
  }
  // Bytes that a failed read did not deliver stay zero in the result.
  std::string Read(SerialStream& stream, size_t bytes) {
    std::string out(bytes, '\0');
    stream.Serialize(out.data(), static_cast<int64>(bytes));
    return out;
  }
};

TEST_F(FileReaderStreamTest, BufferIsAtMostTheFile) {
  struct Case {
    size_t size;
    int64 limit;
  };
  for (const Case& c : {Case{5000, 1024}, Case{100, 100}, Case{1024, 1024}, Case{0, 0}}) {
    std::unique_ptr<FileReaderSerialStream> reader = Open(c.size);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->BufferLimit(), c.limit) << c.size;
    EXPECT_TRUE(reader->IsLoading());
    EXPECT_TRUE(reader->IsPersistent());
    EXPECT_EQ(reader->TotalSize(), static_cast<int64>(c.size));
  }
}

TEST_F(FileReaderStreamTest, FileReadersHoldLoadedCountsToTheSizeLimits) {
  std::unique_ptr<FileReaderSerialStream> reader = Open(16);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->EnforcesSizeLimits());
  EXPECT_TRUE(reader->IsPersistent());
}

TEST_F(FileReaderStreamTest, MissingFileIsNull) {
  EXPECT_EQ(service_.OpenReader(scratch_.Wide("missing").c_str(), 0), nullptr);
  EXPECT_EQ(service_.OpenReader(scratch_.Wide().c_str(), 0), nullptr);  // a directory
}

TEST_F(FileReaderStreamTest, ReadOfAnEmptyFileFailsWithOneError) {
  std::unique_ptr<FileReaderSerialStream> reader = Open(0);
  uint8 byte = 0x5a;
  // Reading nothing at the end of the file is no overrun; only the one-byte read that follows is.
  reader->Serialize(&byte, 0);
  EXPECT_FALSE(reader->HasError());
  reader->Serialize(&byte, 1);
  EXPECT_TRUE(reader->HasError());
  EXPECT_TRUE(reader->HasOverrun());
  EXPECT_EQ(byte, 0x5a);
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 1u);
  EXPECT_FALSE(reader->Close());
}

TEST_F(FileReaderStreamTest, SequentialReadsInEverySizeGiveTheFile) {
  const std::string expected = Pattern(5000);
  // The steps cover reads inside the window (1, 7), reads that straddle a refill (1000, 1023), and
  // reads at and above the 1024 limit, which bypass the buffer.
  for (size_t step : {1, 7, 1000, 1023, 1024, 1025, 4999, 5000}) {
    std::unique_ptr<FileReaderSerialStream> reader = Open(5000);
    std::string got;
    // The minimum trims the last read to what is left: with a step of 4999, the second read is 1
    // byte.
    for (size_t at = 0; at < 5000; at += step) got += Read(*reader, std::min(step, 5000 - at));
    EXPECT_EQ(got, expected) << step;
    EXPECT_EQ(reader->Tell(), 5000);
    EXPECT_TRUE(reader->Close()) << step;
  }
  EXPECT_TRUE(log_.FileLines(kLogLevelError).empty());
}

TEST_F(FileReaderStreamTest, ReadPastTheEndReadsNothingAndKeepsThePosition) {
  std::unique_ptr<FileReaderSerialStream> reader = Open(100);
  Read(*reader, 90);
  std::string rest(20, 'x');
  reader->Serialize(rest.data(), 20);
  // The 10 bytes that were still available are not delivered either, so the caller's memory is
  // untouched.
  EXPECT_EQ(rest, std::string(20, 'x'));
  EXPECT_EQ(reader->Tell(), 90);
  EXPECT_TRUE(reader->HasError());
}

TEST_F(FileReaderStreamTest, SeeksInsideAndOutsideTheWindow) {
  const std::string expected = Pattern(5000);
  std::unique_ptr<FileReaderSerialStream> reader = Open(5000);
  EXPECT_EQ(Read(*reader, 10), expected.substr(0, 10));  // fills [0, 1024)
  const int readsAfterFill = layer_.readCalls;

  reader->Seek(500);  // inside: served from the buffer
  EXPECT_EQ(Read(*reader, 20), expected.substr(500, 20));
  EXPECT_EQ(layer_.readCalls, readsAfterFill);
  // Past the window's end the next fill reads where the window ended.
  reader->Seek(1000);
  // 24 bytes come from the window [0, 1024) and 76 from a refill at 1024, which works only if the
  // seek left the handle at the window's end.
  EXPECT_EQ(Read(*reader, 100), expected.substr(1000, 100));

  // Outside: the next read goes straight to the file, even a small one, and fills nothing.
  reader->Seek(3000);
  const int readsBefore = layer_.readCalls;
  EXPECT_EQ(Read(*reader, 5), expected.substr(3000, 5));
  EXPECT_EQ(layer_.readCalls, readsBefore + 1);
  // The read after it fills the window again.
  EXPECT_EQ(Read(*reader, 5), expected.substr(3005, 5));
  EXPECT_EQ(Read(*reader, 5), expected.substr(3010, 5));
  // Two file reads for three small ones: the direct read at 3000, then the fill at 3005, which
  // also serves 3010.
  EXPECT_EQ(layer_.readCalls, readsBefore + 2);

  reader->Seek(0);
  EXPECT_EQ(Read(*reader, 5000), expected);
  // The size itself is a valid position, although nothing can be read there.
  reader->Seek(5000);
  EXPECT_EQ(reader->Tell(), 5000);
  EXPECT_TRUE(reader->Close());
}

TEST_F(FileReaderStreamTest, HintFillsTheWindowAfterASeek) {
  const std::string expected = Pattern(5000);
  std::unique_ptr<FileReaderSerialStream> reader = Open(5000);
  reader->Seek(2000);
  reader->HintPosition(2000, 16);
  // Counted after the hint, so the hint's own fill is left out. Without the hint, the first read
  // would go directly to the file and the second would fill the window.
  const int readsAfterHint = layer_.readCalls;
  EXPECT_EQ(Read(*reader, 16), expected.substr(2000, 16));
  EXPECT_EQ(Read(*reader, 16), expected.substr(2016, 16));
  EXPECT_EQ(layer_.readCalls, readsAfterHint);
}

TEST_F(FileReaderStreamTest, SeekOutsideTheFileIsReportedAndNotTaken) {
  std::unique_ptr<FileReaderSerialStream> reader = Open(100);
  ScopedCheckThrows checks;
  reader->Seek(101);
  reader->Seek(-1);
  // The seek check is non-fatal, so it is counted here and not thrown.
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
  EXPECT_EQ(reader->Tell(), 0);
  EXPECT_TRUE(reader->HasError());
}

TEST_F(FileReaderStreamTest, FailedFileReadFailsTheStream) {
  for (size_t request : {10, 3000}) {  // through the buffer, and straight into the caller's
    std::unique_ptr<FileReaderSerialStream> reader = Open(5000);
    layer_.readCalls = 0;
    // With the count back at 0, the first read of the file already fails.
    layer_.failReadsFrom = 1;
    std::string out(request, '\0');
    reader->Serialize(out.data(), static_cast<int64>(request));
    EXPECT_TRUE(reader->HasError()) << request;
    EXPECT_FALSE(reader->HasOverrun());
    EXPECT_FALSE(reader->Close());
    layer_.failReadsFrom = 0;
  }
  // One warning per failed request: on the buffered path Precache logs and Serialize adds nothing,
  // on the direct path Serialize logs.
  EXPECT_EQ(log_.FileLines(kLogLevelWarning).size(), 2u);
}

}  // namespace
}  // namespace keel

/*
 * Checks when a BufferFileWriter's bytes reach the disk: on the first Close, or on destruction if
 * Close was not called. Each test writes through the fixture's helper into a scratch directory and
 * then reads the file back by name. One test repeats this with no thread pool, a running pool and
 * a stopped pool, since the save may run on the global pool. The first test needs no directory and
 * covers only the request that carries the bytes and the path.
 */
#include "keel/files/buffer_file_writer.h"

#include <sys/stat.h>

#include <cstring>

#include "gtest/gtest.h"
#include "keel/base/sync_event.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

class BufferFileWriterTest : public ::testing::Test {
 protected:
  // The pool is process-wide state, so it is cleared here even when a test ends early; the next
  // test then starts without one.
  void TearDown() override { SetGlobalThreadPool(nullptr); }

  WideString PathOf(const std::string& name) { return WideString(scratch_.Wide(name).c_str()); }
  // Serialize takes a non-const pointer, hence the cast. The terminating zero is not written, so
  // the file compares equal to the bare text.
  static void Write(BufferFileWriter& writer, const char* text) {
    writer.Serialize(const_cast<char*>(text), static_cast<int64>(std::strlen(text)));
  }

  ScratchDirectory scratch_;
};

TEST(BufferSaveRequestTest, ReleasingTheDataFreesTheBytesAndKeepsThePath) {
  BufferSaveRequest request;
  for (uint8 b = 0; b < 100; ++b) request.bytes.Add(b);
  request.path = WideString(u"file.bin");
  request.ReleaseData();
  EXPECT_EQ(request.bytes.Count(), 0);
  // Count alone would also be 0 if the array had kept its memory; a capacity of 0 shows that the
  // memory was given back.
  EXPECT_EQ(request.bytes.Capacity(), 0);
  EXPECT_EQ(std::u16string(request.path.Chars()), u"file.bin");
  request.ReleaseData();  // twice is harmless
  EXPECT_EQ(request.bytes.Count(), 0);
}

TEST_F(BufferFileWriterTest, ClosingTwiceSavesOnceAndDestroyingAfterCloseSavesNothingMore) {
  auto* writer = new BufferFileWriter(PathOf("out.bin"), 0);
  Write(*writer, "first");
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(scratch_.Read("out.bin"), "first");
  // Overwriting the saved file makes a second save visible: if the later Close or the destructor
  // saved again, this text would be gone.
  scratch_.Write("out.bin", "changed since");
  // Bytes written after the hand-over go nowhere: they are no longer the writer's to save.
  Write(*writer, "late");
  EXPECT_TRUE(writer->Close());
  delete writer;
  EXPECT_EQ(scratch_.Read("out.bin"), "changed since");
}

TEST_F(BufferFileWriterTest, DestroyingAnUnclosedWriterSaves) {
  {
    BufferFileWriter writer(PathOf("dir/out.bin"), 0);
    Write(writer, "on destruction");
  }
  EXPECT_EQ(scratch_.Read("dir/out.bin"), "on destruction");
}

// Where the save runs: no pool (at once), a running pool, and a pool that has stopped, which
// hands the save back at once and must not lose it.
TEST_F(BufferFileWriterTest, SavesWithAndWithoutAPool) {
  struct Case {
    const char* what;
    bool pool;
    bool stopBefore;
  };
  for (const Case& c : {Case{"none", false, false}, Case{"pool", true, false},
                        Case{"stopped pool", true, true}}) {
    ThreadPool* pool = nullptr;
    if (c.pool) {
      pool = ThreadPool::CreateObject();
      ASSERT_TRUE(pool->Create(2));
      if (c.stopBefore) pool->Destroy();
      SetGlobalThreadPool(pool);
    }
    // Gives save-nr, save-pr and save-ps, one file per case, so a file left by an earlier case
    // cannot satisfy a later check.
    const std::string name = std::string("save-") + (c.pool ? "p" : "n") + (c.stopBefore ? "s" : "r");
    {
      BufferFileWriter writer(PathOf(name), 0);
      Write(writer, c.what);
      EXPECT_TRUE(writer.Close()) << c.what;
    }
    if (pool != nullptr) {
      // The file may be read only after this, because Close can return while the pool still runs
      // the save. The global pointer is cleared before the delete so that it does not dangle.
      pool->Destroy();  // waits for the save that runs
      SetGlobalThreadPool(nullptr);
      delete pool;
    }
    EXPECT_EQ(scratch_.Read(name), c.what) << c.what;
  }
}

TEST_F(BufferFileWriterTest, AFailedStreamReportsItAndAnUnwritablePathSavesNothing) {
  // A regular file stands where the path needs a directory, so blocker/out.bin cannot be created.
  scratch_.Write("blocker", "a file");
  BufferFileWriter writer(PathOf("blocker/out.bin"), kWriteQuiet);
  Write(writer, "x");
  writer.MarkFailed();
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(scratch_.Read("blocker"), "a file");
}

}  // namespace
}  // namespace keel

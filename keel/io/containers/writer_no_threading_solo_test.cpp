// The container writer in a process whose command line forbids threads: a program of its own,
// since the decision is taken once per process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "keel/diagnostics/command_line.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_testing.h"
#include "keel/platform/run_time_switches.h"

namespace keel {
namespace {

class NoThreadingEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { CommandLineSet(u"-nothreading"); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NoThreadingEnvironment);

class WriterNoThreadingTest : public ContainerFixture {};

// With no writer thread to give budget back, entries past the budget are written by the
// adding thread instead of waiting for ever.
TEST_F(WriterNoThreadingTest, EntriesPastTheBudgetAreWrittenByTheAddingThread) {
  ASSERT_FALSE(IsMultithreadingEnabled());
  ContainerWriterSettings settings;
  OperationStatus status;
  ContainerWriterOptions options;
  options.budgetOverride = 1000;
  settings.Initialize(&status, options);
  ContainerWriter writer(Base("n"));
  writer.Open(&status, &settings, ContainerSettings());
  ASSERT_TRUE(status.IsSuccess());
  std::vector<std::vector<uint8>> added;
  for (uint32 i = 0; i < 6; ++i) {
    added.push_back(TestBytes(300 + i * 50, i));
    writer.AddEntry(&status, ChunkId{i + 1, 0},
                    SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(added.back().data(), added.back().size())),
                    {});
    ASSERT_TRUE(status.IsSuccess()) << i;
    EXPECT_GE(settings.budgetBytes, 0);
  }
  StatusOrValue<ContainerWriterResult> result;
  writer.Finish(&result);
  ASSERT_TRUE(result.IsSuccess());
  EXPECT_EQ(result.GetValueChecked()->entryCount, 6u);
  EXPECT_EQ(settings.budgetBytes, 1000);

  ContainerReader reader;
  reader.Open(&status, Base("n"), ContainerKeyMap());
  ASSERT_TRUE(status.IsSuccess());
  for (uint32 i = 0; i < 6; ++i) {
    StatusOrValue<SharedByteBufferRef> chunk;
    reader.ReadChunk(&chunk, ChunkId{i + 1, 0});
    ASSERT_TRUE(chunk.IsSuccess());
    ASSERT_EQ(chunk.GetValueChecked()->Get()->Size(), added[i].size());
    EXPECT_EQ(std::memcmp(chunk.GetValueChecked()->Get()->Data(), added[i].data(), added[i].size()), 0);
  }
}

}  // namespace
}  // namespace keel

// Damaged containers through both read paths: a read either fails with a status or delivers
// exactly the bytes that were written, also when the read service checks chunks on task
// workers. A program of its own, since the task scheduler is the process's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/containers/container_testing.h"
#include "keel/io/containers/container_toc.h"
#include "keel/io/read/container_damage_testing.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/memory/block_pool_settings_testing.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SchedulerEnvironment);

class ContainerDamageTest : public ContainerFixture {
 protected:
  void SetUp() override {
    // Small file blocks, so that compression blocks straddle them and are put together.
    readBlockKilobytes = 1;
    blockBufferPoolMegabytes = 1;
  }

  internal::ScopedBlockPoolSettings keepSettings;
  ScopedLogLevelOverride quietIo{&ContainerIoLog, kLogLevelNone};
  ScopedLogLevelOverride quietCompression{&CompressionLog, kLogLevelNone};
  ScopedLogLevelOverride quietSystem{&SystemLog, kLogLevelNone};  // damaged directory indexes
  std::vector<TestEntry> entries = DamageEntries();
};

// Writes one byte of a file in place: rewriting a whole file would truncate it first, which
// some file systems answer by flushing it to disk.
void PatchByte(const std::string& path, size_t at, char value) {
  const int descriptor = open(path.c_str(), O_WRONLY);
  ASSERT_GE(descriptor, 0) << path;
  ASSERT_EQ(pwrite(descriptor, &value, 1, off_t(at)), 1) << path;
  close(descriptor);
}

std::string Describe(const char* path, const DamageReadCounts& counts) {
  return std::string(path) + ": open " + std::to_string(counts.openCode) + ", sound " +
         std::to_string(counts.sound) + ", refused " + std::to_string(counts.refused) + ", wrong " +
         std::to_string(counts.wrongBytes);
}

// Every byte of the data file and of the table flipped in turn (one bit, a different one from
// byte to byte), in every layout: no read through either path delivers other bytes.
TEST_F(ContainerDamageTest, EveryFlippedByteFailsOrReadsBackWhatWasWritten) {
  for (const DamageLayout& layout : DamageLayouts()) {
    SCOPED_TRACE(layout.label);
    ASSERT_TRUE(WriteDamageContainer(Base("c"), layout, entries).IsSuccess());
    const std::string table = scratch.Read("c.ktoc");
    const std::string data = scratch.Read("c.kdat");
    const DamageReadCounts intactAlone = ReadEntriesAlone(Base("c"), entries);
    const DamageReadCounts intactMounted = ReadEntriesMounted(Base("c"), entries, false);
    const DamageReadCounts intactThreaded = ReadEntriesMounted(Base("c"), entries, true);
    ASSERT_EQ(intactAlone.sound, int32(entries.size())) << Describe("alone", intactAlone);
    ASSERT_EQ(intactMounted.sound, int32(entries.size())) << Describe("mounted", intactMounted);
    ASSERT_EQ(intactThreaded.sound, int32(entries.size())) << Describe("threaded", intactThreaded);

    const struct {
      const char* file;
      const std::string& bytes;
    } files[] = {{"c.ktoc", table}, {"c.kdat", data}};
    for (const auto& file : files) {
      int32 wrongAlone = 0, wrongMounted = 0, refused = 0;
      std::string firstWrong;
      // Under the sanitizers, where every read service costs many times more, every fourth byte.
      for (size_t at = 0, turn = 0; at < file.bytes.size(); at += kStressScale, ++turn) {
        PatchByte(scratch.Path(file.file), at, static_cast<char>(file.bytes[at] ^ (1 << (turn % 8))));
        const DamageReadCounts alone = ReadEntriesAlone(Base("c"), entries);
        // The read service without threads, and with them (checks on the task workers) for
        // one byte in sixteen of those.
        const DamageReadCounts mounted = ReadEntriesMounted(Base("c"), entries, false);
        const DamageReadCounts threaded =
            turn % 16 == 0 ? ReadEntriesMounted(Base("c"), entries, true) : DamageReadCounts();
        PatchByte(scratch.Path(file.file), at, file.bytes[at]);
        wrongAlone += alone.wrongBytes;
        wrongMounted += mounted.wrongBytes + threaded.wrongBytes;
        refused += alone.refused + mounted.refused + (alone.openCode != 0) + (mounted.openCode != 0);
        if ((alone.wrongBytes != 0 || mounted.wrongBytes != 0 || threaded.wrongBytes != 0) && firstWrong.empty()) {
          firstWrong = "byte " + std::to_string(at) + ": " + Describe("alone", alone) + "; " +
                       Describe("mounted", mounted) + "; " + Describe("threaded", threaded);
        }
        // A read that fails says so with a status of its own: the chunk is missing (8), damaged
        // (9), or its block did not uncompress in the read service (6).
        const uint32 codes = alone.refusedCodes | mounted.refusedCodes | threaded.refusedCodes;
        EXPECT_EQ(codes & ~((1u << 6) | (1u << 8) | (1u << 9)), 0u) << file.file << " byte " << at;
      }
      EXPECT_EQ(wrongAlone, 0) << file.file << ", first at " << firstWrong;
      EXPECT_EQ(wrongMounted, 0) << file.file << ", first at " << firstWrong;
      EXPECT_GT(refused, 0) << file.file;  // the damage was seen, not just missed by the reads
    }
  }
}

// The damage of a single field, each refused by both paths with 9 (Corrupt), where before a
// read succeeded with other bytes.
TEST_F(ContainerDamageTest, DamagedFieldsReadAsCorrupt) {
  const size_t n = entries.size();
  const size_t locations = ContainerTocHeader::kBytes + n * ChunkId::kBytes;
  enum Where { kTable, kData };
  const struct {
    const char* what;
    uint8 flags;
    Where where;
    size_t offset;
    uint8 mask;
  } cases[] = {
      // The 300-byte chunk (entry 2) claims fewer bytes, and its start moves within its block.
      {"length cut", 0, kTable, locations + 2 * 10 + 9, 0x04},
      {"length cut, compressed", kContainerCompressed, kTable, locations + 2 * 10 + 9, 0x04},
      {"empty chunk grown", 0, kTable, locations + 0 * 10 + 9, 0x01},
      {"one-byte chunk emptied", 0, kTable, locations + 1 * 10 + 9, 0x01},
      {"start moved", 0, kTable, locations + 2 * 10 + 4, 0x08},
      // A byte of the 300-byte chunk's data (it starts at 16, after the one-byte chunk).
      {"stored data", 0, kData, 16 + 100, 0x20},
      // The digest in the 300-byte chunk's entry record.
      {"entry digest", 0, kTable, 0, 0x01},
      // A signed table's digest of the block that holds the 300-byte chunk.
      {"block digest", kContainerSigned, kTable, 0, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DamageLayout layout{"case", c.flags, (c.flags & kContainerCompressed) != 0 ? ZlibFormatName() : NameValue()};
    ASSERT_TRUE(WriteDamageContainer(Base("f"), layout, entries).IsSuccess());
    std::string bytes = scratch.Read(c.where == kTable ? "f.ktoc" : "f.kdat");
    size_t offset = c.offset;
    const size_t records = bytes.size() - n * sizeof(EntryRecordRow);  // they end the table
    if (std::string(c.what) == "entry digest") {
      offset = records + 2 * sizeof(EntryRecordRow) + 3;
    } else if (std::string(c.what) == "block digest") {
      // The block digests end the signature block, just before the records. The 300-byte
      // chunk has block 1: the empty chunk has none, the one-byte chunk block 0.
      int32 blockCount = 0;
      std::memcpy(&blockCount, &bytes[offsetof(ContainerTocHeader, blockCount)], 4);
      offset = records - size_t(blockCount) * sizeof(BlockDigestRow) + 1 * sizeof(BlockDigestRow) + 7;
    }
    bytes[offset] = static_cast<char>(bytes[offset] ^ c.mask);
    scratch.Write(c.where == kTable ? "f.ktoc" : "f.kdat", bytes);
    const DamageReadCounts alone = ReadEntriesAlone(Base("f"), entries);
    const DamageReadCounts mounted = ReadEntriesMounted(Base("f"), entries, false);
    const DamageReadCounts threaded = ReadEntriesMounted(Base("f"), entries, true);
    for (const auto& [path, counts] : {std::pair{"alone", alone}, std::pair{"mounted", mounted},
                                       std::pair{"threaded", threaded}}) {
      EXPECT_EQ(counts.wrongBytes, 0) << Describe(path, counts);
      EXPECT_EQ(counts.refusedCodes, 1u << 9) << Describe(path, counts);
    }
  }
}

// A chunk id turned into another entry's id would make one id name two entries, and a read of
// it could deliver the other entry's sound bytes: both paths refuse such a table.
TEST_F(ContainerDamageTest, ARepeatedChunkIdIsRefused) {
  ASSERT_TRUE(WriteDamageContainer(Base("r"), DamageLayouts()[0], entries).IsSuccess());
  std::string table = scratch.Read("r.ktoc");
  uint8 id[ChunkId::kBytes];
  entries[3].id.ToBytes(id);
  std::memcpy(&table[ContainerTocHeader::kBytes + 2 * ChunkId::kBytes], id, sizeof(id));
  scratch.Write("r.ktoc", table);
  EXPECT_EQ(ReadEntriesAlone(Base("r"), entries).openCode, int32(StatusCode::kCorrupt));
  EXPECT_EQ(ReadEntriesMounted(Base("r"), entries, false).openCode, int32(StatusCode::kCorrupt));
}

// A part of a chunk has no digest of its own: with the entry digest of a chunk damaged, reads
// of parts of it still deliver its sound bytes, while a read of the whole chunk, also one
// asked for with a longer length, fails.
TEST_F(ContainerDamageTest, OnlyWholeChunkReadsAreHeldAgainstTheEntryDigest) {
  ASSERT_TRUE(WriteDamageContainer(Base("p"), DamageLayouts()[1], entries).IsSuccess());
  std::string table = scratch.Read("p.ktoc");
  table[table.size() - (entries.size() - 3) * sizeof(EntryRecordRow)] ^= 0x10;  // entry 3's digest
  scratch.Write("p.ktoc", table);
  ReadRequestDispatcher dispatcher(false);
  dispatcher.Start();
  OperationStatus status;
  const uint32 keyId[4] = {kDamageKeyWord, 0, 0, 0};
  dispatcher.Mount(&status, MountArguments{Base("p"), 0}, keyId, TestKey(5));
  ASSERT_TRUE(status.IsSuccess());
  const struct {
    ReadRequestParameters parameters;
    int32 code;
    size_t from, length;
  } cases[] = {{{0, -1, nullptr, 0}, 9, 0, 0},       {{0, 5000, nullptr, 0}, 9, 0, 0},
               {{0, 1500, nullptr, 0}, 9, 0, 0},     {{1, -1, nullptr, 0}, 0, 1, 1499},
               {{0, 1499, nullptr, 0}, 0, 0, 1499},  {{1000, 400, nullptr, 0}, 0, 1000, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.parameters.offset) + " " + std::to_string(c.parameters.length));
    ReadBatch batch(&dispatcher);
    ReadRequestHandle handle = batch.AddRequest(entries[3].id, c.parameters);
    batch.Issue();
    StatusOrValue<SharedByteBufferRef> result = handle.GetResult();
    ASSERT_EQ(result.Code(), c.code);
    if (c.code != 0) continue;
    const SharedByteBuffer* bytes = result.GetValueChecked()->Get();
    ASSERT_EQ(bytes->Size(), c.length);
    EXPECT_EQ(std::memcmp(bytes->Data(), entries[3].bytes.data() + c.from, c.length), 0);
  }
}

// Destroying the service while whole chunks are being checked on the workers completes every
// request once, with the bytes written or with 6, and frees what the checks held (which
// AddressSanitizer checks).
TEST_F(ContainerDamageTest, StoppingWhileChunksAreCheckedCompletesEveryRequest) {
  readBlockKilobytes = 4;
  const std::vector<TestEntry> large = {{ChunkId{1, 0}, TestBytes(200000, 1), {}},
                                        {ChunkId{2, 0}, TestBytes(90000, 2), {}}};
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = Lz4FormatName();
  ASSERT_TRUE(Write("s", large, container, options).IsSuccess());
  auto dispatcher = std::make_unique<ReadRequestDispatcher>(true);
  dispatcher->Start();
  OperationStatus status;
  const uint32 noKey[4] = {};
  dispatcher->Mount(&status, MountArguments{Base("s"), 0}, noKey, AesKey());
  ASSERT_TRUE(status.IsSuccess());
  std::atomic<int> completed{0}, bad{0};
  ReadBatch batch(dispatcher.get());
  for (int i = 0; i < 300; ++i) {
    const std::vector<uint8>* written = &large[size_t(i % 2)].bytes;
    batch.AddRequestWithCompletion(large[size_t(i % 2)].id, {}, i,
                                   ReadCompletion([&, written](StatusOrValue<SharedByteBufferRef>& value) {
                                     ++completed;
                                     if (value.Code() == 6) return;
                                     const SharedByteBuffer* bytes =
                                         value.IsSuccess() ? value.GetValueChecked()->Get() : nullptr;
                                     if (bytes == nullptr || bytes->Size() != written->size() ||
                                         std::memcmp(bytes->Data(), written->data(), written->size()) != 0) {
                                       ++bad;
                                     }
                                   }));
  }
  batch.Issue();
  dispatcher.reset();
  EXPECT_EQ(completed.load(), 300);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace keel

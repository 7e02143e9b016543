/*
 * Tests the writer mostly from the outside: the fixture writes a small container, and the tests
 * then read back its table, side file or result and compare exact offsets, flags and padding. Two
 * tests call the block splitter directly, and the budget test drives a writer by hand to reach its
 * refusals and a second finish. The signing tests share process-wide state, the registered
 * provider and the public key source, so the test that sets them also has to take them away again.
 */
#include "keel/io/containers/container_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "keel/io/cache/extension_registry.h"
#include "keel/io/codec/compression.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_signing.h"
#include "keel/io/containers/container_testing.h"

namespace keel {
namespace {

TEST(SplitIntoPaddedBlocksTest, PadsWithTheDataItself) {
  std::vector<uint8> bytes(100);
  for (int i = 0; i < 100; ++i) bytes[i] = uint8(i + 1);
  SharedByteBufferRef data = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(bytes.data(), 100));
  GrowableArray<ContainerWriterBlock> blocks;
  // 100 bytes round up to 112, so 12 bytes of padding repeat the first 12. The second block holds
  // the remaining 36 bytes, stored as 48.
  SplitIntoPaddedBlocks(data, 100, 64, &blocks);
  ASSERT_EQ(data->Size(), 112u);
  for (int i = 100; i < 112; ++i) EXPECT_EQ(data->Data()[i], bytes[i - 100]);
  ASSERT_EQ(blocks.Count(), 2);
  EXPECT_EQ(blocks[0].offset, 0);
  EXPECT_EQ(blocks[0].storedSize, 64);
  EXPECT_EQ(blocks[1].offset, 64);
  EXPECT_EQ(blocks[1].storedSize, 48);
  EXPECT_EQ(blocks[1].compressedSize, 36);
  EXPECT_EQ(blocks[1].uncompressedSize, 36);
}

// Block sizes that are not a multiple of 16 round down, so every record stays inside the
// padded bytes; one that leaves nothing is refused.
TEST(SplitIntoPaddedBlocksTest, BlockSizesRoundDownToSixteen) {
  // The count is 100 bytes divided by the rounded block size, rounded up: 16 gives 7, 40 becomes
  // 32 and gives 4, 100 becomes 96 and gives 2. Sizes below 16 round to zero and must leave the
  // list empty.
  const struct {
    int64 blockSize;
    bool accepted;
    int32 blocks;
  } cases[] = {{0, false, 0}, {8, false, 0}, {15, false, 0}, {16, true, 7},
               {40, true, 4},  {100, true, 2}, {4096, true, 1}};
  for (const auto& c : cases) {
    std::vector<uint8> bytes(100, 7);
    SharedByteBufferRef data = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(bytes.data(), 100));
    GrowableArray<ContainerWriterBlock> blocks;
    EXPECT_EQ(SplitIntoPaddedBlocks(data, 100, c.blockSize, &blocks), c.accepted) << c.blockSize;
    EXPECT_EQ(blocks.Count(), c.blocks) << c.blockSize;
    for (const ContainerWriterBlock& block : blocks) {
      EXPECT_LE(block.offset + block.storedSize, int64(data->Size())) << c.blockSize;
    }
  }
}

class ContainerWriterTest : public ContainerFixture {
 protected:
  ContainerToc ReadTable(const std::string& name) {
    ContainerToc toc;
    OperationStatus status;
    // The entry records are asked for because tests compare their flags and digests.
    ReadContainerToc(&status, Base(name + ".ktoc").Chars(), kReadEntryRecords, &toc);
    EXPECT_TRUE(status.IsSuccess());
    return toc;
  }
};

TEST_F(ContainerWriterTest, EntriesStartOnLogicalBlocksAndBadBlocksAreStored) {
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = ZlibFormatName();
  std::vector<uint8> noise(70000);
  uint32 s = 7;
  // A fixed seed and wrapping unsigned arithmetic give the same bytes on each run. The top byte of
  // the state is used, as the low bits of such a generator repeat quickly.
  for (uint8& b : noise) b = uint8((s = s * 1103515245 + 12345) >> 24);
  const std::vector<TestEntry> entries = {{ChunkId{1, 0}, std::vector<uint8>(1000, 3), {}},
                                          {ChunkId{2, 0}, noise, {}},
                                          {ChunkId{3, 0}, std::vector<uint8>(5, 1), {}}};
  ASSERT_TRUE(Write("w", entries, container, options).IsSuccess());
  const ContainerToc toc = ReadTable("w");
  ASSERT_EQ(toc.chunkLocations.Count(), 3);
  EXPECT_EQ(toc.chunkLocations[0].Offset(), 0);
  EXPECT_EQ(toc.chunkLocations[1].Offset(), 65536);
  // The second entry's 70000 bytes take two logical blocks of 65536, so the third starts at 65536
  // + 131072.
  EXPECT_EQ(toc.chunkLocations[2].Offset(), 196608);
  EXPECT_EQ(toc.chunkLocations[1].Length(), 70000);
  // One block for the first entry, two for the noise and one for the five bytes.
  ASSERT_EQ(toc.compressionBlocks.Count(), 4);
  EXPECT_EQ(toc.compressionBlocks[0].MethodIndex(), 1);  // a thousand equal bytes shrink
  EXPECT_EQ(toc.compressionBlocks[1].MethodIndex(), 0);  // noise does not: stored as it is
  EXPECT_EQ(toc.compressionBlocks[1].CompressedSize(), 65536);
  EXPECT_EQ(toc.entryRecords[0].flags, EntryRecordRow::kHasCompressedBlock);
  uint8 digest[kDigest20Bytes];
  // The expected digest covers the 70000 bytes as added, not the stored blocks.
  Digest20(noise.data(), noise.size(), digest);
  EXPECT_EQ(std::memcmp(toc.entryRecords[1].digest, digest, kDigest20Bytes), 0);
}

TEST_F(ContainerWriterTest, BoundariesAndAlignmentPad) {
  struct Case {
    size_t second;
    int64 padding;
  } cases[] = {{1008, 544}, {544, 0}, {560, 544}};
  for (const Case& c : cases) {
    ContainerSettings container;
    ContainerWriterOptions options;
    options.boundarySize = 65536;
    const std::vector<TestEntry> entries = {{ChunkId{1, 0}, std::vector<uint8>(64992, 1), {}},
                                            {ChunkId{2, 0}, std::vector<uint8>(c.second, 2), {}}};
    StatusOrValue<ContainerWriterResult> result = Write("p", entries, container, options);
    ASSERT_TRUE(result.IsSuccess());
    EXPECT_EQ(result.GetValueChecked()->paddingBytes, c.padding) << c.second;
  }

  ContainerSettings container;
  ContainerWriterOptions options;
  options.dataAlignment = 4096;
  std::vector<TestEntry> entries = {{ChunkId{1, 0}, std::vector<uint8>(100, 1), {}},
                                    {ChunkId{2, 0}, std::vector<uint8>(100, 2), {}}};
  // Only the second entry asks for alignment. The first takes 112 stored bytes, so 3984 bytes of
  // padding bring the second to 4096, and its own 112 bytes end the file at 4208.
  entries[1].options.alignData = true;
  StatusOrValue<ContainerWriterResult> result = Write("a", entries, container, options);
  ASSERT_TRUE(result.IsSuccess());
  const ContainerToc toc = ReadTable("a");
  EXPECT_EQ(toc.compressionBlocks[1].FileOffset(), 4096);
  EXPECT_EQ(toc.entryRecords[1].flags, EntryRecordRow::kAligned);
  EXPECT_EQ(result.GetValueChecked()->paddingBytes, 4096 - 112);
  EXPECT_EQ(result.GetValueChecked()->finalDataFileSize, 4096 + 112);
}

TEST_F(ContainerWriterTest, RefusedEntriesAndTheBudget) {
  ContainerWriterSettings settings;
  OperationStatus status;
  ContainerWriterOptions options;
  // A budget this small makes both limits reachable with tiny entries: 1000 bytes equal the whole
  // budget and are refused, while two entries of 600 fit one after the other but not together.
  options.budgetOverride = 1000;
  settings.Initialize(&status, options);
  ContainerWriter writer(Base("r"));
  writer.Open(&status, &settings, ContainerSettings());
  ASSERT_TRUE(status.IsSuccess());
  auto data = [](size_t size) {
    std::vector<uint8> bytes(size, 9);
    // The copy owns its bytes, so it stays valid after the local vector is gone.
    return SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(bytes.data(), size));
  };
  writer.AddEntry(&status, ChunkId{}, data(10), {});
  EXPECT_EQ(status.code, int32(StatusCode::kInvalidArgument));
  writer.AddEntry(&status, ChunkId{1, 1}, data(1000), {});
  EXPECT_EQ(status.code, int32(StatusCode::kInvalidArgument));  // could never fit
  // The second waits until the writer thread has written the first and given its budget back.
  writer.AddEntry(&status, ChunkId{2, 2}, data(600), {});
  EXPECT_TRUE(status.IsSuccess());
  writer.AddEntry(&status, ChunkId{3, 3}, data(600), {});
  EXPECT_TRUE(status.IsSuccess());
  StatusOrValue<ContainerWriterResult> first, second;
  writer.Finish(&first);
  ASSERT_TRUE(first.IsSuccess());
  // The two refused entries leave no trace in the table.
  EXPECT_EQ(first.GetValueChecked()->entryCount, 2u);
  const int64 tableSize = first.GetValueChecked()->tableSize;
  writer.Finish(&second);  // nothing is written again
  EXPECT_EQ(second.GetValueChecked()->tableSize, tableSize);
  // All budget has come back, so neither the refusals nor the waiting lost any of it.
  EXPECT_EQ(settings.budgetBytes, 1000);
}

TEST_F(ContainerWriterTest, SignedTablesAreCheckedWhileAKeySourceIsSet) {
  // Static, since the registry is given a pointer to it.
  static FramingSigningProvider provider;
  ExtensionRegistry::Get().Register(NameValue::FromText(kSigningProviderFeature),
                                    static_cast<SigningProvider*>(&provider));
  ContainerSettings container;
  container.containerFlags = kContainerSigned | kContainerCompressed;
  container.signingKey = &provider.keyByte;
  ContainerWriterOptions options;
  options.compressionFormat = Lz4FormatName();
  const std::vector<TestEntry> entries = {{ChunkId{1, 0}, TestBytes(100000, 3), {}}};
  ASSERT_TRUE(Write("s", entries, container, options).IsSuccess());
  ASSERT_TRUE(Write("u", entries, ContainerSettings(), options).IsSuccess());

  ContainerToc unchecked = ReadTable("s");  // no key source: digests read, nothing checked
  // 100000 bytes make two blocks of up to 65536, each with its own digest.
  EXPECT_EQ(unchecked.blockDigests.Count(), 2);

  // From here on a table has to carry a valid signature to open. The source applies to every
  // reader in the process until it is replaced.
  SetContainerPublicKeySource(PublicKeySource([](GrowableArray<uint8>& a, GrowableArray<uint8>& c) {
    a.Add(1);
    c.Add(2);
  }));
  auto open = [this](const char* name) {
    ContainerReader reader;
    OperationStatus status;
    reader.Open(&status, Base(name), ContainerKeyMap());
    return status.code;
  };
  EXPECT_EQ(open("s"), 0);
  // An unsigned table is refused as well; otherwise clearing the signed flag would be enough to
  // avoid the check.
  EXPECT_EQ(open("u"), int32(StatusCode::kSignatureInvalid));
  std::string table = scratch.Read("s.ktoc");
  table[0x38] ^= 1;  // the container id, covered by the header's signature
  scratch.Write("s.ktoc", table);
  EXPECT_EQ(open("s"), int32(StatusCode::kSignatureInvalid));
  SetContainerPublicKeySource(PublicKeySource());
  // The changed table opens again once no key source is set, which shows that the refusal came
  // from the signature and not from damage to the layout.
  EXPECT_EQ(open("s"), 0);

  ContainerSettings noKey = container;
  noKey.signingKey = nullptr;
  // The signed flag without a key fails the write instead of leaving an unsigned table behind.
  EXPECT_EQ(Write("n", entries, noKey, options).Code(), int32(StatusCode::kSignatureInvalid));
  // The next test expects no provider to be registered.
  ExtensionRegistry::Get().Unregister(NameValue::FromText(kSigningProviderFeature),
                                      static_cast<SigningProvider*>(&provider));
}

TEST_F(ContainerWriterTest, SigningWithoutAProviderIsRefused) {
  // Guards the premise: a provider left behind by another test would make the refusals below
  // meaningless.
  ASSERT_EQ(ExtensionRegistry::Get().GetCount(NameValue::FromText(kSigningProviderFeature)), 0);
  static uint8 keyByte = 1;
  ContainerSettings container;
  container.containerFlags = kContainerSigned;
  container.signingKey = &keyByte;
  const std::vector<TestEntry> entries = {{ChunkId{1, 0}, TestBytes(1000, 3), {}}};
  EXPECT_EQ(Write("p", entries, container, ContainerWriterOptions()).Code(),
            int32(StatusCode::kSignatureInvalid));
  OperationStatus status;
  // Verifying is refused in the same way, so a missing provider cannot pass for a valid signature.
  VerifyContainerSignatures(&status, &keyByte, nullptr, ByteView{}, ByteView{}, ByteView{});
  EXPECT_EQ(status.code, int32(StatusCode::kSignatureInvalid));
}

TEST_F(ContainerWriterTest, SideRecordsFollowEachEntry) {
  uint8 records[2 * kContainerSideRecordBytes];
  for (int i = 0; i < int(sizeof(records)); ++i) records[i] = uint8(i + 1);
  std::vector<TestEntry> entries = {{ChunkId{1, 0}, TestBytes(100, 1), {}},
                                    {ChunkId{2, 0}, TestBytes(5000, 2), {}}};
  entries[1].options.sideRecords = records;
  entries[1].options.sideRecordCount = 2;
  ContainerWriterOptions options;
  options.writeSideRecord = true;
  ASSERT_TRUE(Write("side", entries, ContainerSettings(), options).IsSuccess());
  const std::string side = scratch.Read("side.kdat.side");
  // Each entry has 28 bytes of positions and count; the second adds two records of 24.
  ASSERT_EQ(side.size(), size_t(28 + 28 + 48));
  int64 first[3], second[3];
  int32 count = -1;
  std::memcpy(first, side.data(), 24);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[2], 112);  // 100 bytes padded to 16
  std::memcpy(&count, side.data() + 24, 4);
  EXPECT_EQ(count, 0);
  std::memcpy(second, side.data() + 28, 24);
  // The second entry starts where the padded first one ended. Its count lies at 28 + 24 = 52 and
  // its records start at 56, byte for byte as they were passed in.
  EXPECT_EQ(second[0], 112);
  EXPECT_EQ(second[1], 112);
  std::memcpy(&count, side.data() + 52, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::memcmp(side.data() + 56, records, sizeof(records)), 0);
}

}  // namespace
}  // namespace keel

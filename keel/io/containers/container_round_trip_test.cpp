/*
 * Writes containers of generated entries to scratch files and checks what the stand-alone reader
 * and the registry make of them. The usual path is to choose flags and writer options, write, open
 * the files with ContainerReader, mount them in a ContainerRegistry, and compare bytes, codes or
 * flags. Some tests damage the table or the data file between writing and opening and expect a
 * particular status code. The last two look at the registry alone: its file mapping, its key check
 * and its lookup order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/codec/compression.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_registry.h"
#include "keel/io/containers/container_testing.h"
#include "keel/io/containers/container_toc.h"

namespace keel {
namespace {

// The sizes cover an empty entry, small ones and ones that span blocks: with 65536-byte blocks,
// 70000 bytes take two and 200003 take four. Tests refer to entries by index, so a change to this
// list shifts their expectations. Entry 3, of 4096 bytes, asks to be stored even in a compressed
// container.
std::vector<TestEntry> SomeEntries() {
  std::vector<TestEntry> entries = NamedTestEntries({0, 1, 100, 4096, 70000, 200003});
  entries[3].options.storeUncompressed = true;
  return entries;
}

struct Layout {
  const char* label;
  uint8 flags;
  NameValue format;
};

class ContainerRoundTripTest : public ContainerFixture {};

// Every combination that changes what is stored: each chunk reads back through the stand-alone
// reader and is found by the registry after mounting.
TEST_F(ContainerRoundTripTest, WrittenContainersReadBack) {
  const Layout layouts[] = {
      {"stored", 0, NameValue()},
      {"zlib", kContainerCompressed, ZlibFormatName()},
      {"lz4", kContainerCompressed, Lz4FormatName()},
      {"gzip, encrypted, indexed", kContainerCompressed | kContainerEncrypted | kContainerIndexed,
       GzipFormatName()},
      {"encrypted", kContainerEncrypted, NameValue()},
  };
  const std::vector<TestEntry> entries = SomeEntries();
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    ContainerSettings container;
    container.containerId = 77;
    container.containerFlags = layout.flags;
    // Key id and key are set for the unencrypted rows too; the registry looks at them only when
    // the encrypted flag is set.
    container.encryptionKeyId[0] = 0xABCD;
    container.key = TestKey(5);
    ContainerWriterOptions options;
    options.compressionFormat = layout.format;
    options.compressionBlockSize = 65536;
    // The zlib and lz4 rows share their flags and therefore their file name. That works because
    // each row is read back before the next one is written.
    const std::string name = std::string("c") + std::to_string(layout.flags);
    StatusOrValue<ContainerWriterResult> result = Write(name, entries, container, options);
    ASSERT_TRUE(result.IsSuccess()) << NarrowTestText(result.ToText().Chars());
    EXPECT_EQ(result.GetValueChecked()->entryCount, entries.size());
    EXPECT_EQ(result.GetValueChecked()->containerId, 77);
    EXPECT_EQ(int64(std::filesystem::file_size(TablePath(name))), result.GetValueChecked()->tableSize);

    ContainerKeyMap keys;
    ContainerKeyId keyId;
    keyId.words[0] = 0xABCD;
    keys.Add(keyId, TestKey(5));
    ContainerReader reader;
    OperationStatus status;
    reader.Open(&status, Base(name), keys);
    ASSERT_TRUE(status.IsSuccess()) << NarrowTestText(status.ToText().Chars());
    for (const TestEntry& entry : entries) {
      StatusOrValue<SharedByteBufferRef> chunk;
      reader.ReadChunk(&chunk, entry.id);
      ASSERT_TRUE(chunk.IsSuccess()) << NarrowTestText(chunk.ToText().Chars());
      SharedByteBuffer* bytes = chunk.GetValueChecked()->Get();
      ASSERT_EQ(bytes->Size(), entry.bytes.size());
      // An empty vector may give a null data pointer, which memcmp must not be passed even for a
      // length of zero.
      EXPECT_TRUE(entry.bytes.empty() || std::memcmp(bytes->Data(), entry.bytes.data(), entry.bytes.size()) == 0);
    }
    StatusOrValue<SharedByteBufferRef> missing;
    reader.ReadChunk(&missing, ChunkId{999, 0});
    EXPECT_EQ(missing.Code(), int32(StatusCode::kNotFound));
    if ((layout.flags & kContainerIndexed) != 0) {
      const DirectoryIndex& index = reader.GetDirectoryIndex();
      EXPECT_TRUE(WideString::Equals(index.mountPoint, WideString(u"/game/data/"), false));
      int32 files = 0;
      // The test entries all lie directly in the mount point, so the files of directory 0 are the
      // complete set; -1 ends the list.
      for (int32 f = index.GetFirstFile(0); f != -1; f = index.GetNextFile(f)) ++files;
      EXPECT_EQ(files, int32(entries.size()));
    }

    ContainerRegistry registry;
    StatusOrValue<int64> mounted;
    registry.Mount(&mounted, MountArguments{Base(name), 0}, container.encryptionKeyId, TestKey(5));
    ASSERT_TRUE(mounted.IsSuccess()) << NarrowTestText(mounted.ToText().Chars());
    EXPECT_EQ(*mounted.GetValueChecked(), 77);
    EXPECT_TRUE(registry.ContainsChunk(entries[2].id));
    EXPECT_FALSE(registry.ContainsChunk(ChunkId{999, 0}));
  }
}

TEST_F(ContainerRoundTripTest, EnumerationTellsEntryFlags) {
  std::vector<TestEntry> entries = SomeEntries();
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = ZlibFormatName();
  options.dataAlignment = 4096;
  // Entry 4 has 70000 bytes and no request of its own to be stored; asking for alignment alone has
  // to make it so.
  entries[4].options.alignData = true;
  ASSERT_TRUE(Write("e", entries, container, options).IsSuccess());
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, Base("e"), ContainerKeyMap());
  ASSERT_TRUE(status.IsSuccess());
  std::vector<ContainerEntryInfo> seen;
  reader.EnumerateChunks(BoundFunction<bool(const ContainerEntryInfo&)>(
      [&seen](const ContainerEntryInfo& info) {
        seen.push_back(info);
        // False ends the enumeration: the fifth entry makes the size 5, so the sixth is not
        // delivered.
        return seen.size() < 5;
      }));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(seen[2].compressed);
  EXPECT_TRUE(seen[3].uncompressedInCompressedContainer);  // stored on request
  EXPECT_TRUE(seen[4].aligned);
  EXPECT_FALSE(seen[4].compressed);  // aligned entries are stored
  // Entry 0 has no bytes and takes no block, so entry 1 starts at 0. Entry 1 holds one byte yet
  // takes a whole block, which moves entry 2 to 65536.
  EXPECT_EQ(seen[1].offset, 0);  // after an empty entry
  EXPECT_EQ(seen[2].offset, 65536);  // every entry starts a block of the logical stream

  // The lookups decode an entry as the enumeration does; misses answer 8 and 11.
  for (uint32 index : {2u, 4u}) {
    StatusOrValue<ContainerEntryInfo> byIndex;
    reader.FindEntryByIndex(&byIndex, index);
    ASSERT_TRUE(byIndex.IsSuccess());
    EXPECT_EQ(byIndex.GetValueChecked()->offset, seen[index].offset);
    EXPECT_EQ(byIndex.GetValueChecked()->aligned, seen[index].aligned);
    StatusOrValue<ContainerEntryInfo> byId;
    reader.FindEntryByChunkId(&byId, seen[index].id);
    ASSERT_TRUE(byId.IsSuccess());
    EXPECT_EQ(byId.GetValueChecked()->compressed, seen[index].compressed);
  }
  // The two edges: uint32(-1) is 4294967295, and EntryCount() is one past the last index.
  for (uint32 index : {uint32(-1), uint32(reader.EntryCount())}) {
    StatusOrValue<ContainerEntryInfo> outside;
    reader.FindEntryByIndex(&outside, index);
    EXPECT_EQ(outside.Status().code, 11);
  }
  StatusOrValue<ContainerEntryInfo> missing;
  reader.FindEntryByChunkId(&missing, ChunkId{999, 0});
  EXPECT_EQ(missing.Status().code, 8);
}

// Truncating the table anywhere, or lying in its counts, gives a status, never a crash.
TEST_F(ContainerRoundTripTest, DamagedTablesAreRefused) {
  ScopedLogLevelOverride quiet(&ContainerIoLog, kLogLevelNone);
  ContainerSettings container;
  container.containerFlags = kContainerCompressed | kContainerIndexed;
  ContainerWriterOptions options;
  options.compressionFormat = Lz4FormatName();
  ASSERT_TRUE(Write("t", SomeEntries(), container, options).IsSuccess());
  const std::string table = scratch.Read("t.ktoc");
  const std::string data = scratch.Read("t.kdat");

  // Each length up to 200 is tried, which takes in the whole 144-byte header, and after that each
  // 37th.
  for (size_t length = 0; length < table.size(); length += (length < 200 ? 1 : 37)) {
    scratch.Write("t.ktoc", table.substr(0, length));
    for (uint32 options3 : {0u, 1u, 2u, 3u}) {
      ContainerToc toc;
      OperationStatus status;
      ReadContainerToc(&status, Base("t.ktoc").Chars(), options3, &toc);
      // Value 3 has to notice a cut at each tried length. The smaller ones are held to that only
      // while the header itself is cut; past it they just have to return, since the cut may lie in
      // a part they do not read.
      if (options3 == 3 || length < 144) {
        EXPECT_EQ(status.code, int32(StatusCode::kCorrupt)) << length << " " << options3;
      }
    }
    ContainerReader reader;
    OperationStatus status;
    reader.Open(&status, Base("t"), ContainerKeyMap());
    EXPECT_FALSE(status.IsSuccess()) << length;
  }

  // A 4-byte value written over one header field, at its byte offset in the table. Counts have to
  // be checked before memory is sized by them: 0x7FFFFFFF entries with 12-byte ids would need
  // about 24 GiB for the ids alone.
  struct Lie {
    const char* what;
    size_t offset;
    int32 value;
  } lies[] = {{"header size", 0x14, 145},      {"block entry size", 0x20, 13},
              {"negative entries", 0x18, -1},  {"too many entries", 0x18, 0x7FFFFFFF},
              {"too many blocks", 0x1C, 100000}, {"negative blocks", 0x1C, -5},
              {"method names", 0x24, 200},     {"name length", 0x28, 0x40000000},
              {"block size", 0x2C, 1000},      {"index size", 0x30, 0x7FFFFFF0},
              // Method names of no bytes are empty names, which would make compressed blocks
              // read as stored ones of their uncompressed size.
              {"empty method names", 0x28, 0}};
  for (const Lie& lie : lies) {
    std::string damaged = table;
    std::memcpy(&damaged[lie.offset], &lie.value, 4);
    scratch.Write("t.ktoc", damaged);
    ContainerReader reader;
    OperationStatus status;
    reader.Open(&status, Base("t"), ContainerKeyMap());
    EXPECT_EQ(status.code, int32(StatusCode::kCorrupt)) << lie.what;
    ContainerRegistry registry;
    StatusOrValue<int64> mounted;
    const uint32 noKey[4] = {};
    // Mount returns the status of the opening before it looks at any key, so the zero key does not
    // get in the way of the expected code.
    registry.Mount(&mounted, MountArguments{Base("t"), 0}, noKey, AesKey());
    EXPECT_EQ(mounted.Code(), int32(StatusCode::kCorrupt)) << lie.what;
  }

  // A method named "None" (in any case) is the empty name as well.
  {
    std::string damaged = table;
    const size_t name = damaged.find(NarrowTestText(Lz4FormatName().ToString().Chars()));
    ASSERT_NE(name, std::string::npos);
    // Five bytes, so the terminating zero is written too and the name ends there, whatever follows
    // it.
    std::memcpy(&damaged[name], "nOnE", 5);
    scratch.Write("t.ktoc", damaged);
    ContainerReader reader;
    OperationStatus status;
    reader.Open(&status, Base("t"), ContainerKeyMap());
    EXPECT_EQ(status.code, int32(StatusCode::kCorrupt));
  }

  // A data file shorter than its blocks.
  scratch.Write("t.ktoc", table);
  scratch.Write("t.kdat", data.substr(0, data.size() / 2));
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, Base("t"), ContainerKeyMap());
  EXPECT_EQ(status.code, int32(StatusCode::kCorrupt));
  std::filesystem::remove(DataPath("t"));
  // An absent data file is told apart from a short one by its code.
  reader.Open(&status, Base("t"), ContainerKeyMap());
  EXPECT_EQ(status.code, int32(StatusCode::kOpenFailed));
}

// Damaged block contents: a block that does not uncompress is reported, not trusted.
TEST_F(ContainerRoundTripTest, DamagedBlocksFailTheirChunk) {
  ScopedLogLevelOverride quiet(&CompressionLog, kLogLevelNone);
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = ZlibFormatName();
  std::vector<TestEntry> entries = SomeEntries();
  ASSERT_TRUE(Write("b", entries, container, options).IsSuccess());
  std::string data = scratch.Read("b.kdat");
  // XOR with a nonzero value changes each byte but keeps the file's length, so the table still
  // fits and the damage shows only when blocks are read.
  for (char& c : data) c = static_cast<char>(c ^ 0x5A);
  scratch.Write("b.kdat", data);
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, Base("b"), ContainerKeyMap());
  ASSERT_TRUE(status.IsSuccess());
  StatusOrValue<SharedByteBufferRef> chunk;
  reader.ReadChunk(&chunk, entries[5].id);
  EXPECT_EQ(chunk.Code(), int32(StatusCode::kCorrupt));
}

// Only powers of two from 16 to 8 MiB fit the table's fields and the readers; the others are
// refused when the settings are made, before anything is written.
TEST_F(ContainerRoundTripTest, BlockSizesThroughWriterMountAndReader) {
  // The refused sizes fail in different ways: 0 and 100 are not powers of two, and neither is
  // 49152, though it is a multiple of 16384; 8 is below the range, and 16777216 is the next power
  // above 8388608.
  const struct {
    int64 blockSize;
    bool accepted;
  } cases[] = {{0, false},    {8, false},      {16, true},       {100, false},
               {49152, false}, {65536, true},  {8388608, true},  {16777216, false}};
  const std::vector<TestEntry> entries = SomeEntries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockSize);
    ContainerWriterOptions options;
    options.compressionFormat = Lz4FormatName();
    options.compressionBlockSize = c.blockSize;
    ContainerWriterSettings settings;
    OperationStatus status;
    settings.Initialize(&status, options);
    if (!c.accepted) {
      EXPECT_EQ(status.code, int32(StatusCode::kInvalidArgument));
      continue;
    }
    ASSERT_TRUE(status.IsSuccess());
    ContainerSettings container;
    container.containerFlags = kContainerCompressed;
    const std::string name = "z" + std::to_string(c.blockSize);
    ASSERT_TRUE(Write(name, entries, container, options).IsSuccess());
    ContainerReader reader;
    reader.Open(&status, Base(name), ContainerKeyMap());
    ASSERT_TRUE(status.IsSuccess()) << NarrowTestText(status.ToText().Chars());
    // At block size 16 the largest entry is cut into 12501 blocks, the last with 3 bytes; at
    // 8388608 each entry fits in one.
    for (const TestEntry& entry : entries) {
      StatusOrValue<SharedByteBufferRef> chunk;
      reader.ReadChunk(&chunk, entry.id);
      ASSERT_TRUE(chunk.IsSuccess());
      ASSERT_EQ(chunk.GetValueChecked()->Get()->Size(), entry.bytes.size());
      EXPECT_TRUE(entry.bytes.empty() ||
                  std::memcmp(chunk.GetValueChecked()->Get()->Data(), entry.bytes.data(), entry.bytes.size()) == 0);
    }
    ContainerRegistry registry;
    StatusOrValue<int64> mounted;
    const uint32 noKey[4] = {};
    registry.Mount(&mounted, MountArguments{Base(name), 0}, noKey, AesKey());
    EXPECT_TRUE(mounted.IsSuccess());
  }
}

// A table without blocks may carry any block size, but a chunk with bytes makes both readers
// divide by it: such a table is refused as corrupt.
TEST_F(ContainerRoundTripTest, ChunkBytesWithoutABlockSizeAreCorrupt) {
  ScopedLogLevelOverride quiet(&ContainerIoLog, kLogLevelNone);
  // One entry without bytes, so the table is written with a chunk but no blocks.
  const std::vector<TestEntry> empty = {{ChunkId{1, 1}, {}, {}}};
  ASSERT_TRUE(Write("e", empty, ContainerSettings(), ContainerWriterOptions()).IsSuccess());
  std::string table = scratch.Read("e.ktoc");
  const uint32 zero = 0;
  std::memcpy(&table[offsetof(ContainerTocHeader, compressionBlockSize)], &zero, 4);
  const size_t location = ContainerTocHeader::kBytes + 12;  // after the one 12-byte chunk id
  table[location + 9] = 100;  // the chunk now claims 100 bytes
  scratch.Write("e.ktoc", table);
  // 256 bytes cover the 100 claimed, so the size of the data file is not what gets the table
  // refused.
  scratch.Write("e.kdat", std::string(256, 'x'));
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, Base("e"), ContainerKeyMap());
  EXPECT_EQ(status.code, int32(StatusCode::kCorrupt));
  ContainerRegistry registry;
  StatusOrValue<int64> mounted;
  const uint32 noKey[4] = {};
  registry.Mount(&mounted, MountArguments{Base("e"), 0}, noKey, AesKey());
  EXPECT_EQ(mounted.Code(), int32(StatusCode::kCorrupt));
}

TEST_F(ContainerRoundTripTest, MountedDataFilesMapForReading) {
  ASSERT_TRUE(Write("m", SomeEntries(), ContainerSettings(), ContainerWriterOptions()).IsSuccess());
  const std::string data = scratch.Read("m.kdat");
  ContainerRegistry registry;
  StatusOrValue<int64> mounted;
  const uint32 noKey[4] = {};
  registry.Mount(&mounted, MountArguments{Base("m"), 0}, noKey, AesKey());
  ASSERT_TRUE(mounted.IsSuccess());
  // The one mount is at index 0, and the record lives until the registry is destroyed, so the
  // pointer stays good for the whole test.
  MountedContainer* container = registry.containersById[0];
  const MappedFileHandle* mapped = container->OpenMappedFile();
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(mapped->Size(), int64(data.size()));
  EXPECT_EQ(std::memcmp(mapped->Data(), data.data(), data.size()), 0);
  EXPECT_EQ(container->OpenMappedFile(), mapped);  // opened once
}

TEST_F(ContainerRoundTripTest, MountOrderAndKeys) {
  ContainerSettings container;
  container.containerFlags = kContainerEncrypted;
  container.encryptionKeyId[1] = 9;
  container.key = TestKey(1);
  ContainerWriterOptions options;
  const std::vector<TestEntry> entries = SomeEntries();
  // All three hold the same chunks, so which container a lookup finds depends on the order alone.
  for (const char* name : {"k1", "k2", "k3"}) ASSERT_TRUE(Write(name, entries, container, options).IsSuccess());

  ContainerRegistry registry;
  StatusOrValue<int64> mounted;
  // Differs from the container's key id in one word, 8 for 9. The key passed with it is the right
  // one, so the refusal comes from the id alone.
  const uint32 otherId[4] = {0, 8, 0, 0};
  registry.Mount(&mounted, MountArguments{Base("k1"), 20}, otherId, TestKey(1));
  EXPECT_EQ(mounted.Code(), int32(StatusCode::kMissingKey));
  registry.Mount(&mounted, MountArguments{Base("k1"), 20}, container.encryptionKeyId, AesKey());
  EXPECT_EQ(mounted.Code(), int32(StatusCode::kMissingKey));  // the id matches, the key is zero

  // The two refused mounts left no record behind, so k1 gets index 0, k2 gets 1 and k3 gets 2. The
  // lookup order becomes k3, k1, k2.
  for (auto [name, order] : {std::pair{"k1", 20}, std::pair{"k2", 10}, std::pair{"k3", 20}}) {
    registry.Mount(&mounted, MountArguments{Base(name), order}, container.encryptionKeyId, TestKey(1));
    ASSERT_TRUE(mounted.IsSuccess());
  }
  // Held only from here on: Mount takes the write side of this lock, and calling it from a thread
  // that holds the shared side would block. Declared after the registry, the guard is released
  // before the registry is destroyed.
  ScopedReadLock hold(registry.containerLock);
  MountedChunk chunk;
  const MountedContainer* found = registry.FindChunkLocked(entries[1].id, &chunk);
  ASSERT_NE(found, nullptr);
  // Equal orders: the later mount first; a lower order after both.
  EXPECT_EQ(found->registrationIndex, 2);
  EXPECT_EQ(registry.containersByPriority[1]->registrationIndex, 0);
  EXPECT_EQ(registry.containersByPriority[2]->registrationIndex, 1);
  // Entry 1 is the one-byte entry, and its record was copied into chunk.
  EXPECT_EQ(chunk.location.Length(), 1);
}

}  // namespace
}  // namespace keel

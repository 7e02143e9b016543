// Test support for damaged containers, shared by the damage test and its fuzz target: the
// layouts and entries written, and whole reads of every entry through both read paths (the
// stand-alone reader and the read service), counting the reads that deliver other bytes.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keel/base/sync_event.h"
#include "keel/io/codec/compression.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_samples_testing.h"
#include "keel/io/read/read_request_dispatcher.h"

namespace keel {

struct DamageLayout {
  const char* label;
  uint8 flags;
  NameValue format;
};

// Stored; zlib; zlib with AES and a directory index; zlib and signed.
inline std::vector<DamageLayout> DamageLayouts() {
  return {{"stored", 0, NameValue()},
          {"zlib", kContainerCompressed, ZlibFormatName()},
          {"zlib+aes+index", kContainerCompressed | kContainerEncrypted | kContainerIndexed, ZlibFormatName()},
          {"zlib+signed", kContainerCompressed | kContainerSigned, ZlibFormatName()}};
}

inline constexpr uint32 kDamageKeyWord = 0xABCD;
inline constexpr int64 kDamageBlockBytes = 1024;

// An empty chunk, chunks inside one block, one over two blocks, and one stored as it is in
// the compressed layouts.
inline std::vector<TestEntry> DamageEntries() {
  std::vector<TestEntry> entries = NamedTestEntries({0, 1, 300, 1500, 200});
  entries[4].options.storeUncompressed = true;
  return entries;
}

inline StatusOrValue<ContainerWriterResult> WriteDamageContainer(const WideString& basePath,
                                                                 const DamageLayout& layout,
                                                                 const std::vector<TestEntry>& entries) {
  ContainerSettings container;
  container.containerId = 77;
  container.containerFlags = layout.flags;
  container.encryptionKeyId[0] = kDamageKeyWord;
  container.key = TestKey(5);
  container.signingKey = &RegisteredTestSigningProvider().keyByte;
  ContainerWriterOptions options;
  options.compressionFormat = layout.format;
  options.compressionBlockSize = kDamageBlockBytes;
  return WriteTestContainer(basePath, entries, container, options);
}

// What the reads of one path gave.
struct DamageReadCounts {
  int32 openCode = -1;  // 0 when the container opened (or mounted)
  int32 sound = 0;      // reads that delivered exactly the bytes written
  int32 refused = 0;    // reads that failed with a status
  int32 wrongBytes = 0;  // reads that succeeded with other bytes: never allowed
  uint32 refusedCodes = 0;  // bit c for each code c a read failed with
};

inline void CountRead(DamageReadCounts* counts, int32 code, const SharedByteBuffer* bytes,
                      const std::vector<uint8>& written) {
  if (code != 0) {
    ++counts->refused;
    counts->refusedCodes |= code < 32 ? 1u << code : 1u << 31;
    return;
  }
  const bool same = bytes->Size() == written.size() &&
                    (written.empty() || std::memcmp(bytes->Data(), written.data(), written.size()) == 0);
  ++(same ? counts->sound : counts->wrongBytes);
}

// Every entry read whole by a stand-alone reader of basePath.
inline DamageReadCounts ReadEntriesAlone(const WideString& basePath, const std::vector<TestEntry>& entries) {
  DamageReadCounts counts;
  ContainerKeyMap keys;
  ContainerKeyId keyId;
  keyId.words[0] = kDamageKeyWord;
  keys.Add(keyId, TestKey(5));
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, basePath, keys);
  counts.openCode = status.code;
  if (!status.IsSuccess()) return counts;
  for (const TestEntry& entry : entries) {
    StatusOrValue<SharedByteBufferRef> chunk;
    reader.ReadChunk(&chunk, entry.id);
    CountRead(&counts, chunk.Code(), chunk.IsSuccess() ? chunk.GetValueChecked()->Get() : nullptr, entry.bytes);
  }
  return counts;
}

// Every entry read whole through a read service of its own (with threads or without) that
// mounts basePath.
inline DamageReadCounts ReadEntriesMounted(const WideString& basePath, const std::vector<TestEntry>& entries,
                                           bool multithreaded) {
  DamageReadCounts counts;
  ReadRequestDispatcher dispatcher(multithreaded);
  dispatcher.Start();
  OperationStatus status;
  const uint32 keyId[4] = {kDamageKeyWord, 0, 0, 0};
  dispatcher.Mount(&status, MountArguments{basePath, 0}, keyId, TestKey(5));
  counts.openCode = status.code;
  if (!status.IsSuccess()) return counts;
  std::vector<int32> codes(entries.size(), -1);
  std::vector<SharedByteBufferRef> delivered(entries.size());
  ReadBatch batch(&dispatcher);
  for (size_t i = 0; i < entries.size(); ++i) {
    int32* code = &codes[i];
    SharedByteBufferRef* bytes = &delivered[i];
    batch.AddRequestWithCompletion(entries[i].id, ReadRequestParameters{}, 0,
                                   ReadCompletion([code, bytes](StatusOrValue<SharedByteBufferRef>& value) {
                                     *code = value.Code();
                                     if (value.IsSuccess()) *bytes = *value.GetValueChecked();
                                   }));
  }
  std::unique_ptr<SyncEvent> done(CreateSyncEvent(true));
  batch.IssueWithSyncEvent(done.get());
  done->Wait();
  for (size_t i = 0; i < entries.size(); ++i) CountRead(&counts, codes[i], delivered[i].Get(), entries[i].bytes);
  return counts;
}

}  // namespace keel

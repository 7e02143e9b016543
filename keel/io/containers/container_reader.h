// ContainerReader: opens one container with its directory index and reads whole chunks
// synchronously, without the read service.
#pragma once

#include <memory>

#include "keel/base/lock.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/hash_map.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/io/containers/container_toc.h"
#include "keel/io/containers/directory_index.h"
#include "keel/io/containers/operation_status.h"
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/platform/file_layer.h"

namespace keel {

// The 16-byte id of an encryption key.
struct ContainerKeyId {
  uint32 words[4] = {};

  uint32 Hash() const { return words[0] ^ (words[1] * 31) ^ (words[2] * 961) ^ (words[3] * 29791); }
  friend bool operator==(const ContainerKeyId& a, const ContainerKeyId& b) {
    return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2] &&
           a.words[3] == b.words[3];
  }
};

using ContainerKeyMap = HashMap<ContainerKeyId, AesKey>;

// What an enumeration is told of each entry.
struct ContainerEntryInfo {
  ChunkId id;
  uint8 digest[32];
  int64 offset;
  int64 length;
  bool uncompressedInCompressedContainer;
  bool aligned;
  bool compressed;
};

class ContainerReader {
 public:
  ContainerReader() = default;
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  // Opens basePath's container. Code 4 when the data file cannot be opened or an encrypted
  // container's key is not in keys; 9 when the table repeats a chunk id; the table's own
  // codes otherwise.
  OperationStatus* Open(OperationStatus* out, const WideString& basePath, const ContainerKeyMap& keys);
  // The whole chunk. Code 8 when the table has no such chunk, 6 when its data cannot be
  // read, 9 when a block is damaged: it does not uncompress, a signed table's digest of it
  // differs, or the bytes put together differ from the entry record's digest. Reads may run
  // on several threads once Open returned.
  StatusOrValue<SharedByteBufferRef>* ReadChunk(StatusOrValue<SharedByteBufferRef>* out,
                                                const ChunkId& id);
  // Calls visit for each entry in table order until it answers false.
  void EnumerateChunks(const BoundFunction<bool(const ContainerEntryInfo&)>& visit) const;
  // The entry of a chunk id (code 8 when the table has none), or of a table position (code 11
  // for a position outside the table, -1 included), decoded as EnumerateChunks gives it.
  StatusOrValue<ContainerEntryInfo>* FindEntryByChunkId(StatusOrValue<ContainerEntryInfo>* out,
                                                        const ChunkId& id) const;
  StatusOrValue<ContainerEntryInfo>* FindEntryByIndex(StatusOrValue<ContainerEntryInfo>* out, uint32 index) const;
  int32 EntryCount() const;

  uint8 GetContainerFlags() const { return toc_.header.containerFlags; }
  uint64 GetContainerId() const { return toc_.header.containerId; }
  const DirectoryIndex& GetDirectoryIndex() const { return directoryIndex_; }

 private:
  bool ReadBlockBytes(int64 offset, uint8* destination, int32 bytes);
  ContainerEntryInfo EntryAt(int32 index) const;

  HashMap<ChunkId, int32> chunkMap_;
  ContainerToc toc_;
  AesKey key_;
  std::unique_ptr<FileHandle> dataFile_;
  Lock fileLock_;  // one position for every reading thread
  DirectoryIndex directoryIndex_;
};

}  // namespace keel

// Mounted containers: the record of one mounted container (its data file and the parts of its
// table the reads need) and the registry that keeps them in lookup order.
#pragma once

#include <memory>

#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_toc.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/io/containers/operation_status.h"
#include "keel/platform/file_layer.h"
#include "keel/base/lock.h"
#include "keel/base/read_write_lock.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct MountArguments {
  WideString basePath;
  int32 order = 0;  // higher is looked up first
};

struct MountedContainerInfo {
  WideString basePath;
  int32 order = 0;
  int64 containerId = -1;
};

// A chunk as reads find it: where it lies and the digest its whole bytes have (the first 20
// bytes of its entry record's digest field).
struct MountedChunk {
  ChunkLocationRow location;
  uint8 digest[kDigest20Bytes];
};

struct MountedContainer {
  HashMap<ChunkId, MountedChunk> chunkMap;
  std::unique_ptr<FileHandle> dataFile;
  int64 dataFileSize = 0;
  uint64 compressionBlockSize = 0;
  GrowableArray<NameValue> compressionMethods;  // 0: stored
  GrowableArray<CompressionBlockRow> compressionBlocks;
  WideString dataPath;
  uint32 encryptionKeyId[4] = {};
  AesKey aesKey;  // all zero: not encrypted
  uint8 containerFlags = 0;
  GrowableArray<BlockDigestRow> blockDigests;  // one per block when signed
  int64 containerId = -1;
  int32 registrationIndex = -1;
  int32 order = 0;

  bool ContainsChunk(const ChunkId& id) const { return chunkMap.Find(id) != nullptr; }
  // The data file mapped for reading, opened on first use and kept with the record; null when
  // it cannot be mapped (an empty data file among them).
  const MappedFileHandle* OpenMappedFile();

  Lock mappingLock;
  std::unique_ptr<MappedFileHandle> mapping;
};

// The chunk's length in the container; code 8 when it holds no such chunk.
StatusOrValue<int64> ChunkSizeInContainer(const MountedContainer& container, const ChunkId& id);

// Opens the data file and reads and checks the table of contents into the record; code 9
// when the table repeats a chunk id.
OperationStatus* OpenMountedContainer(MountedContainer* record, OperationStatus* out,
                                      const MountArguments& args);

// The mounted containers of one read service. Containers stay mounted for its life.
class ContainerRegistry {
 public:
  ContainerRegistry() = default;
  ContainerRegistry(const ContainerRegistry&) = delete;
  ContainerRegistry& operator=(const ContainerRegistry&) = delete;
  ~ContainerRegistry();

  // Mounts basePath's container; the value is its container id. An encrypted container needs
  // the key of its key id (code 13 otherwise).
  StatusOrValue<int64>* Mount(StatusOrValue<int64>* out, const MountArguments& args,
                              const uint32 keyId[4], const AesKey& key);

  bool ContainsChunk(const ChunkId& id);
  // The chunk's length in the first container of the lookup order that holds it, as reads
  // find it; code 8 when none does.
  StatusOrValue<int64> ChunkSizeInAnyContainer(const ChunkId& id);
  // The first container in lookup order that holds the chunk, with the chunk's record; null
  // when none does. The caller holds the shared side of containerLock while it uses the result.
  MountedContainer* FindChunkLocked(const ChunkId& id, MountedChunk* chunk) const;
  int32 Count();

  ReadWriteLock containerLock;
  GrowableArray<MountedContainer*> containersById;        // mount order
  GrowableArray<MountedContainer*> containersByPriority;  // lookup order
};

}  // namespace keel

/*
 * Opens a container from its data file and table of contents, and keeps the opened records for
 * lookup by chunk id. Mounting fills and checks a record before the write lock is taken, so a
 * container that fails changes nothing and lookups wait only for the insertion. The same pointers
 * stand in two arrays, one in mount order that owns the records and one sorted for lookup, and
 * both change under that lock. The data file is mapped only when first asked for, under a lock of
 * the record's own.
 */
#include "keel/io/containers/container_registry.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/files/file_layer_chain.h"

namespace keel {

namespace {

// Lookup order: higher order first; for equal orders the later mount first.
bool ComesBefore(const MountedContainer* a, const MountedContainer* b) {
  if (a->order != b->order) return a->order > b->order;
  // Order 20 mounted third comes before order 20 mounted first, and both come before order 10. No
  // two records share an index, so the ordering is strict.
  return a->registrationIndex > b->registrationIndex;
}

WideString WithExtension(const WideString& basePath, const char16* extension) {
  WideString path(basePath);
  path.AppendFormatted(u"%s", extension);
  return path;
}

}  // namespace

OperationStatus* OpenMountedContainer(MountedContainer* record, OperationStatus* out,
                                      const MountArguments& args) {
  const WideString dataPath = WithExtension(args.basePath, kContainerDataExtension);
  const WideString tablePath = WithExtension(args.basePath, kContainerTableExtension);
  KEEL_LOG(ContainerIoLog, kLogLevelDisplay, u"Mounting %s", tablePath.Chars());
  record->dataFile.reset(ResolvePlatformFile(GetPlatformFileSlot())->OpenForRead(dataPath.Chars(), false));
  if (!record->dataFile) {
    WideString message(u"Failed to open the container data ");
    message.AppendFormatted(u"%s", dataPath.Chars());
    return &(*out = OperationStatus(StatusCode::kOpenFailed, message));
  }
  record->dataFileSize = record->dataFile->Size();
  record->dataPath = dataPath;
  ContainerToc toc;
  // The entry records give the digest a chunk read whole is checked against.
  ReadContainerToc(out, tablePath.Chars(), kReadEntryRecords, &toc);
  // On this and the later failures the record stays partly filled, so the caller has to discard
  // it; Mount does so through its unique_ptr.
  if (!out->IsSuccess()) return out;
  *out = CheckContainerLayout(toc, record->dataFileSize, tablePath.Chars());
  if (!out->IsSuccess()) return out;
  record->chunkMap.Reserve(toc.chunkIds.Count());
  for (int32 i = 0; i < toc.chunkIds.Count(); ++i) {
    MountedChunk chunk;
    chunk.location = toc.chunkLocations[i];
    std::memcpy(chunk.digest, toc.entryRecords[i].digest, sizeof(chunk.digest));
    // The writer never repeats an id: a repeated one is a damaged id, and a read of it could
    // otherwise deliver the other entry's sound bytes.
    bool repeated = false;
    record->chunkMap.Add(toc.chunkIds[i], chunk, &repeated);
    if (repeated) {
      record->chunkMap.Clear();
      return &(*out = OperationStatus(StatusCode::kCorrupt,
                                      WideString(u"A chunk id is repeated in the table of contents.")));
    }
  }
  record->compressionMethods = std::move(toc.compressionMethods);
  record->compressionBlocks = std::move(toc.compressionBlocks);
  record->blockDigests = std::move(toc.blockDigests);
  record->compressionBlockSize = toc.header.compressionBlockSize;
  std::memcpy(record->encryptionKeyId, toc.header.encryptionKeyId, sizeof(record->encryptionKeyId));
  record->containerFlags = toc.header.containerFlags;
  record->containerId = static_cast<int64>(toc.header.containerId);
  record->order = args.order;
  *out = OperationStatus::Success();
  return out;
}

ContainerRegistry::~ContainerRegistry() {
  // Both arrays hold the same pointers, so deleting through one of them frees each record once.
  for (MountedContainer* record : containersById) delete record;
}

StatusOrValue<int64>* ContainerRegistry::Mount(StatusOrValue<int64>* out,
                                               const MountArguments& args, const uint32 keyId[4],
                                               const AesKey& key) {
  std::unique_ptr<MountedContainer> record(new MountedContainer());
  OperationStatus status;
  OpenMountedContainer(record.get(), &status, args);
  if (!status.IsSuccess()) {
    *out = StatusOrValue<int64>::FromError(status);
    return out;
  }
  // The key id is known only once the table has been read, so this check follows the opening. An
  // unencrypted container skips it, and its keyId and key arguments are ignored.
  if ((record->containerFlags & kContainerEncrypted) != 0) {
    // The size is taken from the record because keyId is a pointer here, despite its array form,
    // and sizeof would give the pointer's size.
    if (std::memcmp(keyId, record->encryptionKeyId, sizeof(record->encryptionKeyId)) != 0 ||
        !key.IsValid()) {
      WideString message;
      message.AppendFormatted(u"No key %08X%08X%08X%08X for %s", record->encryptionKeyId[0],
                              record->encryptionKeyId[1], record->encryptionKeyId[2],
                              record->encryptionKeyId[3], record->dataPath.Chars());
      *out = StatusOrValue<int64>::FromError(OperationStatus(StatusCode::kMissingKey, message));
      return out;
    }
    record->aesKey = key;
  }
  // Copied now because the release below empties record, and the id is still needed after the lock
  // is gone.
  const int64 containerId = record->containerId;
  {
    ScopedWriteLock hold(containerLock);
    MountedContainer* mounted = record.release();
    // Taken before the Add below, so it equals the record's position in containersById.
    mounted->registrationIndex = containersById.Count();
    // Binary search for the first record that does not come before the new one. With orders 20 and
    // 10 mounted, a third mount of order 20 is compared with index 1, then index 0, comes before
    // both and lands at 0.
    int32 low = 0, high = containersByPriority.Count();
    while (low < high) {
      const int32 mid = (low + high) / 2;
      if (ComesBefore(containersByPriority[mid], mounted)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    containersById.Add(mounted);
    containersByPriority.InsertUnset(low, 1);
    containersByPriority[low] = mounted;
  }
  *out = StatusOrValue<int64>::FromValue(containerId);
  return out;
}

bool ContainerRegistry::ContainsChunk(const ChunkId& id) {
  ScopedReadLock hold(containerLock);
  const int32 count = containersById.Count();
  // Mount order serves as well as lookup order here, since the answer is only whether some
  // container holds the chunk.
  for (int32 i = 0; i < containersById.Count(); ++i) {
    if (containersById[i]->ContainsChunk(id)) return true;
  }
  KEEL_ENSURE(count == containersById.Count());
  return false;
}

MountedContainer* ContainerRegistry::FindChunkLocked(const ChunkId& id, MountedChunk* chunk) const {
  for (MountedContainer* record : containersByPriority) {
    if (const MountedChunk* found = record->chunkMap.Find(id)) {
      *chunk = *found;
      return record;
    }
  }
  return nullptr;
}

const MappedFileHandle* MountedContainer::OpenMappedFile() {
  ScopedLock hold(mappingLock);
  // A failed mapping leaves the pointer null, so the next call tries again; a successful one is
  // handed to later callers without opening the file twice.
  if (!mapping && dataFileSize > 0) {
    mapping.reset(ResolvePlatformFile(GetPlatformFileSlot())->OpenForMapping(dataPath.Chars()));
  }
  return mapping.get();
}

StatusOrValue<int64> ChunkSizeInContainer(const MountedContainer& container, const ChunkId& id) {
  if (const MountedChunk* found = container.chunkMap.Find(id)) {
    return StatusOrValue<int64>::FromValue(found->location.Length());
  }
  return StatusOrValue<int64>::FromError(OperationStatus(StatusCode::kNotFound));
}

StatusOrValue<int64> ContainerRegistry::ChunkSizeInAnyContainer(const ChunkId& id) {
  ScopedReadLock hold(containerLock);
  MountedChunk chunk;
  if (FindChunkLocked(id, &chunk) == nullptr) {
    return StatusOrValue<int64>::FromError(OperationStatus(StatusCode::kNotFound));
  }
  return StatusOrValue<int64>::FromValue(chunk.location.Length());
}

int32 ContainerRegistry::Count() {
  ScopedReadLock hold(containerLock);
  return containersById.Count();
}

}  // namespace keel

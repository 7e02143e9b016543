#include "keel/io/containers/container_reader.h"

#include <algorithm>
#include <cstring>

#include "keel/base/check.h"
#include "keel/files/file_layer_chain.h"
#include "keel/io/codec/compression.h"

namespace keel {

namespace {

OperationStatus Failure(StatusCode code, const char16* text) {
  return OperationStatus(code, WideString(text));
}

}  // namespace

OperationStatus* ContainerReader::Open(OperationStatus* out, const WideString& basePath,
                                       const ContainerKeyMap& keys) {
  // Until this open succeeds no chunk of an earlier one may be looked up in the new table.
  chunkMap_.Clear();
  WideString dataPath(basePath), tablePath(basePath);
  dataPath.AppendFormatted(u"%s", kContainerDataExtension);
  tablePath.AppendFormatted(u"%s", kContainerTableExtension);
  dataFile_.reset(ResolvePlatformFile(GetPlatformFileSlot())->OpenForRead(dataPath.Chars(), false));
  if (!dataFile_) {
    WideString message(u"Failed to open the container data ");
    message.AppendFormatted(u"%s", dataPath.Chars());
    return &(*out = OperationStatus(StatusCode::kOpenFailed, message));
  }
  ReadContainerToc(out, tablePath.Chars(), kReadDirectoryIndex | kReadEntryRecords, &toc_);
  if (!out->IsSuccess()) return out;
  *out = CheckContainerLayout(toc_, dataFile_->Size(), tablePath.Chars());
  if (!out->IsSuccess()) return out;
  for (int32 i = 0; i < toc_.chunkIds.Count(); ++i) {
    // The writer never repeats an id: a repeated one is a damaged id, and a read of it could
    // otherwise deliver the other entry's sound bytes.
    bool repeated = false;
    chunkMap_.Add(toc_.chunkIds[i], i, &repeated);
    if (repeated) {
      chunkMap_.Clear();
      WideString message(u"A chunk id is repeated in ");
      message.AppendFormatted(u"%s", tablePath.Chars());
      return &(*out = OperationStatus(StatusCode::kCorrupt, message));
    }
  }
  const uint8 flags = toc_.header.containerFlags;
  if ((flags & kContainerEncrypted) != 0) {
    ContainerKeyId keyId;
    std::memcpy(keyId.words, toc_.header.encryptionKeyId, sizeof(keyId.words));
    const AesKey* key = keys.Find(keyId);
    if (key == nullptr || !key->IsValid()) {
      WideString message(u"No key for the encrypted container ");
      message.AppendFormatted(u"%s", tablePath.Chars());
      return &(*out = OperationStatus(StatusCode::kOpenFailed, message));
    }
    key_ = *key;
  }
  if ((flags & kContainerIndexed) != 0 && toc_.directoryIndex.Count() != 0) {
    return ReadDirectoryIndex(&directoryIndex_, out, toc_.directoryIndex, key_);
  }
  *out = OperationStatus::Success();
  return out;
}

bool ContainerReader::ReadBlockBytes(int64 offset, uint8* destination, int32 bytes) {
  ScopedLock hold(fileLock_);
  return dataFile_->Seek(offset) && dataFile_->Read(destination, bytes);
}

StatusOrValue<SharedByteBufferRef>* ContainerReader::ReadChunk(
    StatusOrValue<SharedByteBufferRef>* out, const ChunkId& id) {
  using Result = StatusOrValue<SharedByteBufferRef>;
  const int32* entry = chunkMap_.Find(id);
  if (entry == nullptr) {
    *out = Result::FromError(Failure(StatusCode::kNotFound, u"The container has no such chunk."));
    return out;
  }
  const ChunkLocationRow& location = toc_.chunkLocations[*entry];
  const int64 offset = location.Offset(), length = location.Length();
  const EntryRecordRow& record = toc_.entryRecords[*entry];
  const OperationStatus damagedChunk(StatusCode::kCorrupt, WideString(u"The chunk does not match its digest."));
  if (length == 0) {
    // A location cut to nothing must not read as an empty chunk.
    *out = BytesMatchDigest(nullptr, 0, record.digest)
               ? Result::FromValue(SharedByteBufferRef::Adopt(SharedByteBuffer::MakeEmpty()))
               : Result::FromError(damagedChunk);
    return out;
  }
  // The layout was checked when the container was opened: the size is a power of two, the
  // chunk lies inside the blocks and every block inside the data file. That every block the
  // chunk needs holds its part is checked before the chunk's memory is taken.
  const int64 blockSize = toc_.header.compressionBlockSize;
  if (blockSize <= 0) {  // a table without blocks may carry any size: it holds no chunk bytes
    *out = Result::FromError(Failure(StatusCode::kCorrupt, u"The container has no block size."));
    return out;
  }
  const int64 first = offset / blockSize;
  const int64 last = (offset + length - 1) / blockSize;
  for (int64 k = first, within = offset % blockSize, left = length; k <= last; ++k, within = 0) {
    const int64 n = std::min(left, blockSize - within);
    if (k >= toc_.compressionBlocks.Count() ||
        within + n > toc_.compressionBlocks[int32(k)].UncompressedSize()) {
      *out = Result::FromError(Failure(StatusCode::kCorrupt, u"A block holds less than its chunk."));
      return out;
    }
    left -= n;
  }
  // A signed table holds the digest of every block as stored; the table reader copied one
  // per block row.
  const bool checkBlocks = (toc_.header.containerFlags & kContainerSigned) != 0;
  KEEL_CHECK(!checkBlocks || toc_.blockDigests.Count() == toc_.compressionBlocks.Count());
  SharedByteBufferRef result = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeAllocated(uint64(length)));
  thread_local GrowableArray<uint8> readBytes;
  thread_local GrowableArray<uint8> uncompressedBytes;
  int64 within = offset % blockSize;
  int64 copied = 0;
  for (int64 k = first; k <= last; ++k) {
    const CompressionBlockRow& block = toc_.compressionBlocks[int32(k)];
    const int32 stored = block.StoredSize();
    readBytes.SetCount(stored, false);
    if (!ReadBlockBytes(block.FileOffset(), readBytes.Data(), stored)) {
      *out = Result::FromError(Failure(StatusCode::kReadFailed, u"A block could not be read."));
      return out;
    }
    if (checkBlocks && !BytesMatchDigest(readBytes.Data(), uint64(stored), toc_.blockDigests[int32(k)].bytes)) {
      WideString message;
      message.AppendFormatted(u"Block %d does not match its digest.", int32(k));
      *out = Result::FromError(OperationStatus(StatusCode::kCorrupt, message));
      return out;
    }
    if (key_.IsValid()) AesDecryptBuffer(readBytes.Data(), uint32(stored), key_);
    const uint8* data = readBytes.Data();
    const int32 available = block.UncompressedSize();
    if (block.MethodIndex() != 0) {
      uncompressedBytes.SetCount(available, false);
      if (!UncompressBuffer(toc_.compressionMethods[block.MethodIndex()], uncompressedBytes.Data(),
                            available, readBytes.Data(), block.CompressedSize(), 0, 0)) {
        *out = Result::FromError(Failure(StatusCode::kCorrupt, u"A block does not uncompress."));
        return out;
      }
      data = uncompressedBytes.Data();
    }
    const int64 n = std::min(length - copied, blockSize - within);
    KEEL_CHECK(within + n <= available);
    std::memcpy(result->Data() + copied, data + within, size_t(n));
    copied += n;
    within = 0;
  }
  // The table says where the chunk lies and the blocks what they hold; only the entry's own
  // digest tells that the bytes put together are the chunk that was written.
  if (!BytesMatchDigest(result->Data(), uint64(length), record.digest)) {
    *out = Result::FromError(damagedChunk);
    return out;
  }
  *out = Result::FromValue(std::move(result));
  return out;
}

int32 ContainerReader::EntryCount() const {
  return std::min(toc_.chunkIds.Count(), std::min(toc_.chunkLocations.Count(), toc_.entryRecords.Count()));
}

ContainerEntryInfo ContainerReader::EntryAt(int32 index) const {
  ContainerEntryInfo info;
  info.id = toc_.chunkIds[index];
  const EntryRecordRow& record = toc_.entryRecords[index];
  std::memcpy(info.digest, record.digest, sizeof(info.digest));
  info.offset = toc_.chunkLocations[index].Offset();
  info.length = toc_.chunkLocations[index].Length();
  info.compressed = (record.flags & EntryRecordRow::kHasCompressedBlock) != 0;
  info.aligned = (record.flags & EntryRecordRow::kAligned) != 0;
  info.uncompressedInCompressedContainer = (toc_.header.containerFlags & kContainerCompressed) != 0 && !info.compressed;
  return info;
}

void ContainerReader::EnumerateChunks(
    const BoundFunction<bool(const ContainerEntryInfo&)>& visit) const {
  const int32 count = EntryCount();
  for (int32 i = 0; i < count; ++i) {
    if (!visit.Invoke(EntryAt(i))) return;
  }
}

StatusOrValue<ContainerEntryInfo>* ContainerReader::FindEntryByChunkId(StatusOrValue<ContainerEntryInfo>* out,
                                                                       const ChunkId& id) const {
  using Result = StatusOrValue<ContainerEntryInfo>;
  const int32* index = chunkMap_.Find(id);
  if (index == nullptr || *index >= EntryCount()) {
    *out = Result::FromError(Failure(StatusCode::kNotFound, u"No chunk."));
    return out;
  }
  *out = Result::FromValue(EntryAt(*index));
  return out;
}

StatusOrValue<ContainerEntryInfo>* ContainerReader::FindEntryByIndex(StatusOrValue<ContainerEntryInfo>* out,
                                                                     uint32 index) const {
  using Result = StatusOrValue<ContainerEntryInfo>;
  if (index >= static_cast<uint32>(EntryCount())) {
    *out = Result::FromError(Failure(StatusCode::kInvalidArgument, u"Entry index not valid"));
    return out;
  }
  *out = Result::FromValue(EntryAt(static_cast<int32>(index)));
  return out;
}

}  // namespace keel

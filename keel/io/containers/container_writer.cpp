/*
 * Turns chunks handed in by callers into a data file and the table that describes it. Adding an
 * entry takes its size from a budget, compresses and encrypts it on a task or in place, and queues
 * it. The writer thread, or the caller when there is none, drains the queue, appends bytes and
 * table rows together and gives the budget back. The rows and offsets have no lock: a running
 * writer thread is the only one to change them until Finish has stopped it. Open comes first, then
 * the entries, then Finish, which writes the table last.
 */
#include "keel/io/containers/container_writer.h"

#include <algorithm>
#include <cstring>

#include "keel/base/check.h"
#include "keel/files/file_layer_chain.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/codec/compression.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/directory_index.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/file_path.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_wait.h"

namespace keel {

// One queued chunk, made by AddEntryWithDigest and deleted by WriteEntry. data holds the bytes as
// added until CompressEntry replaces or encrypts them; from then on it holds the stored bytes,
// while size keeps the original length for the budget and the table.
struct ContainerWriter::Entry {
  Entry* next = nullptr;
  CompletionEventRef compressionDone;  // set while a task compresses the entry
  ChunkId chunkId;
  uint8 digestField[32];
  SharedByteBufferRef data;
  int64 size = 0;  // the bytes as added
  GrowableArray<ContainerWriterBlock> blocks;
  WideString name;
  uint64 value = 0;
  bool storeUncompressed = false;
  bool alignData = false;
  GrowableArray<uint8> sideRecords;
  int32 sideRecordCount = 0;
};

namespace {

FileLayer* Files() { return ResolvePlatformFile(GetPlatformFileSlot()); }

// Needs a value of zero or more and a multiple above zero: RoundUp(100, 16) is 115 / 16 * 16 =
// 112. Callers test optional alignments for zero first, as the division would fail.
int64 RoundUp(int64 value, int64 multiple) { return (value + multiple - 1) / multiple * multiple; }

// A copy of size bytes padded to a multiple of 16 with its own leading bytes.
SharedByteBufferRef PaddedCopy(const uint8* data, int64 size) {
  const int64 padded = RoundUp(size, 16);
  SharedByteBufferRef copy = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeAllocated(uint64(padded)));
  if (size > 0) std::memcpy(copy->Data(), data, size_t(size));
  // The source index wraps, so data shorter than its padding is repeated: 5 bytes padded to 16
  // give bytes 0 to 4 three times and then byte 0. With size 0 nothing is padded and the remainder
  // by zero is never reached.
  for (int64 i = size; i < padded; ++i) copy->Data()[i] = data[(i - size) % size];
  return copy;
}

// Writes the low 40 bits, highest byte first: 65536 becomes 00 00 01 00 00. Higher bits are
// dropped without a check.
void Put40BigEndian(uint8* out, int64 value) {
  for (int i = 0; i < 5; ++i) out[i] = static_cast<uint8>(value >> (8 * (4 - i)));
}

}  // namespace

bool SplitIntoPaddedBlocks(SharedByteBufferRef& data, int64 size, int64 blockSize,
                           GrowableArray<ContainerWriterBlock>* blocks) {
  // Blocks of a multiple of 16 keep every record inside the padded copy.
  blockSize -= blockSize % 16;
  if (blockSize <= 0) return false;
  // A size that is already a multiple of 16 keeps the buffer it came with; otherwise the caller's
  // reference is switched to a padded copy.
  if (size % 16 != 0) data = PaddedCopy(data->Data(), size);
  int64 offset = 0;
  for (int64 at = 0; at < size; at += blockSize) {
    const int64 length = std::min(blockSize, size - at);
    // Only the last block can be short. For 100 bytes in blocks of 64 the records are offset 0
    // with 64 stored, and offset 64 with 48 stored for 36 real bytes. A size of zero gives no
    // records and still succeeds.
    const int64 stored = RoundUp(length, 16);
    blocks->Add(ContainerWriterBlock{offset, stored, length, length, NameValue()});
    offset += stored;
  }
  return true;
}

ContainerWriter::ContainerWriter(WideString basePath)
    : basePath_(std::move(basePath)), wakeEvent_(SyncEventPool::Acquire(false)) {}

// Finish has to come before the event is released, because the writer thread waits on that event
// until it is stopped.
ContainerWriter::~ContainerWriter() {
  if (isOpen_ && started_) {
    StatusOrValue<ContainerWriterResult> ignored;
    Finish(&ignored);
  }
  SyncEventPool::Release(wakeEvent_);
}

OperationStatus* ContainerWriter::Open(OperationStatus* out, ContainerWriterSettings* settings,
                                       const ContainerSettings& container) {
  writerSettings_ = settings;
  containerSettings_ = container;
  tablePath_ = basePath_;
  tablePath_.AppendFormatted(u"%s", kContainerTableExtension);
  WideString dataPath(basePath_);
  dataPath.AppendFormatted(u"%s", kContainerDataExtension);
  const int32 slash = [&dataPath] {
    for (int32 i = dataPath.Len() - 1; i >= 0; --i) {
      if (dataPath.Chars()[i] == u'/') return i;
    }
    return -1;
  }();
  // Neither a path without a slash nor one whose only slash is the leading one has a directory to
  // make. For a/b.kdat the slash is at 1 and the directory is a.
  if (slash > 0) Files()->MakeDirectoryTree(dataPath.Left(slash).Chars());
  dataFile_.reset(Files()->OpenForWrite(dataPath.Chars(), false, true));
  if (!dataFile_) {
    WideString message(u"Failed to create the container data ");
    message.AppendFormatted(u"%s", dataPath.Chars());
    return &(*out = OperationStatus(StatusCode::kOpenFailed, message));
  }
  if (settings->writeSideRecord) {
    WideString sidePath(dataPath);
    sidePath.AppendFormatted(u"%s", kContainerSideRecordSuffix);
    sideOutput_.reset(Files()->OpenForWrite(sidePath.Chars(), false, true));
    if (!sideOutput_) {
      WideString message(u"Failed to create the container side record ");
      message.AppendFormatted(u"%s", sidePath.Chars());
      // The data file is closed again and started_ stays false, so the destructor does not try to
      // finish this writer.
      dataFile_.reset();
      return &(*out = OperationStatus(StatusCode::kOpenFailed, message));
    }
  }
  *out = OperationStatus::Success();
  if (settings->writeListing) {
    WideString listingPath(basePath_);
    listingPath.AppendFormatted(u"%s", kContainerListingExtension);
    listingOutput_.reset(Files()->OpenForWrite(listingPath.Chars(), false, true));
    static const char kHeader[] = "Container listing";  // 17 bytes
    if (!listingOutput_ || !listingOutput_->Write(kHeader, 17)) {
      WideString message(u"Failed to create the container listing ");
      message.AppendFormatted(u"%s", listingPath.Chars());
      *out = OperationStatus(StatusCode::kOpenFailed, message);
    }
  }
  started_ = true;
  // Without worker threads the entries queue up and are written when the writer finishes.
  if (IsMultithreadingEnabled()) {
    thread_ = CallableThread::Create(u"ContainerWriter", BoundFunction<void()>([this] { WriterLoop(); }));
  }
  return out;
}

OperationStatus* ContainerWriter::AddEntry(OperationStatus* out, const ChunkId& id,
                                           SharedByteBufferRef data,
                                           const ContainerEntryOptions& options) {
  uint8 digestField[32] = {};
  // No data is an empty entry, and readers check an empty chunk against the empty digest.
  if (data) {
    // The digest is taken over the bytes as added, before padding, compression or encryption, so
    // it describes what a reader gets back after undoing all three.
    Digest20(data->Data(), data->Size(), digestField);
  } else {
    Digest20(nullptr, 0, digestField);
  }
  return AddEntryWithDigest(out, id, digestField, std::move(data), options);
}

// Refuses bad arguments through the status, but a call before Open or after Finish trips a check.
// The order inside matters: budget is taken first, then the entry is built, its compression is
// started, and only then is it queued.
OperationStatus* ContainerWriter::AddEntryWithDigest(OperationStatus* out, const ChunkId& id,
                                                     const uint8 digestField[32],
                                                     SharedByteBufferRef data,
                                                     const ContainerEntryOptions& options) {
  if (!id.IsValid()) {
    return &(*out = OperationStatus(StatusCode::kInvalidArgument,
                                    WideString(u"An entry needs a chunk id that is not zero.")));
  }
  KEEL_CHECK_MSG(started_ && stopRequested_.load() == 0, "adding to a writer that is not open");
  KEEL_CHECK_MSG(options.sideRecordCount >= 0 && (options.sideRecordCount == 0 || options.sideRecords != nullptr),
                 "side records of a negative count");
  if (!data) data = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeEmpty());
  const int64 size = int64(data->Size());
  ContainerWriterSettings& settings = *writerSettings_;
  {
    ScopedLock hold(settings.budgetLock);
    // An entry the whole budget cannot hold would wait for ever.
    if (size >= settings.budgetTotal) {
      return &(*out = OperationStatus(StatusCode::kInvalidArgument,
                                      WideString(u"The entry is larger than the whole budget.")));
    }
    while (size >= settings.budgetBytes) {
      // The lock is left before writing or waiting, since WriteEntry takes the same lock to give
      // budget back. It is entered again before the loop tests the budget, as another writer may
      // have taken it meanwhile.
      settings.budgetLock.Leave();
      // Without a writer thread nobody else gives this writer's budget back: what it has
      // queued is written here first. Budget held by other writers is waited for.
      if (!thread_.IsEmpty() || !WriteQueuedEntries()) settings.budgetEvent->Wait();
      settings.budgetLock.Enter();
    }
    settings.budgetBytes -= size;
  }
  isOpen_ = true;
  Entry* entry = new Entry();
  entry->chunkId = id;
  std::memcpy(entry->digestField, digestField, sizeof(entry->digestField));
  // Borrowed bytes are copied, so the caller may reuse its memory once this returns.
  entry->data = data->OwnsData() ? std::move(data)
                                 : SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(data->Data(), uint64(size)));
  entry->size = size;
  entry->name = options.name;
  entry->value = options.value;
  entry->storeUncompressed = options.storeUncompressed;
  entry->alignData = options.alignData;
  entry->sideRecordCount = options.sideRecordCount;
  if (options.sideRecordCount > 0) {
    entry->sideRecords.SetCount(options.sideRecordCount * kContainerSideRecordBytes);
    std::memcpy(entry->sideRecords.Data(), options.sideRecords, size_t(entry->sideRecords.Count()));
  }
  // Compressed and encrypted on a task worker when workers run, else here; the writer thread
  // waits for each entry's task before it writes the entry.
  if (TaskScheduler::Exists() && TaskThreadsEnabled()) {
    // The event is stored before the entry is queued, so whoever takes the entry from the queue
    // sees it and can wait. The task may keep a bare pointer because WriteEntry deletes the entry
    // only after that wait.
    entry->compressionDone = LaunchTaskAfter(nullptr, kCompressionThreadWord,
                                             BoundFunction<void()>([this, entry] { CompressEntry(entry); }));
  } else {
    CompressEntry(entry);
  }
  {
    ScopedLock hold(entryQueueLock_);
    (entryQueueLast_ != nullptr ? entryQueueLast_->next : entryQueueFirst_) = entry;
    // Appending at the tail keeps the order of adding, whichever compression task ends first.
    entryQueueLast_ = entry;
  }
  wakeEvent_->Trigger();
  *out = OperationStatus::Success();
  return out;
}

// Builds the entry's stored bytes and its block records, touching nothing of the writer but its
// settings, so several entries can be worked on at once. Encryption comes last, on the padded
// blocks, as encrypted bytes would hardly compress.
void ContainerWriter::CompressEntry(Entry* entry) {
  const int64 blockSize = writerSettings_->compressionBlockSize;
  KEEL_CHECK_MSG(blockSize > 0, "a container writer needs a compression block size");
  const uint8 flags = containerSettings_.containerFlags;
  entry->blocks.ReserveAtLeast(int32((entry->size + blockSize - 1) / blockSize));
  // Entries that ask for alignment are stored uncompressed even in a compressed container.
  if ((flags & kContainerCompressed) == 0 || entry->storeUncompressed || entry->alignData) {
    KEEL_CHECK(SplitIntoPaddedBlocks(entry->data, entry->size, blockSize, &entry->blocks));
  } else {
    const NameValue format = writerSettings_->compressionFormat;
    KEEL_CHECK_MSG(!format.IsNone(), "compressing without a compression format");
    GrowableArray<SharedByteBufferRef> parts;
    int64 offset = 0;
    for (int64 at = 0; at < entry->size; at += blockSize) {
      const int32 n = int32(std::min(blockSize, entry->size - at));
      const uint8* raw = entry->data->Data() + at;
      const int32 bound = CompressionBound(format, n, 0, 0);
      GrowableArray<uint8> packed;
      packed.SetCount(std::max(bound, 1));
      // Goes in as the room available and comes back as the number of bytes produced.
      int32 compressedSize = packed.Count();
      KEEL_CHECK_MSG(CompressBuffer(format, packed.Data(), compressedSize, raw, n, 0, 0),
                     "an entry block failed to compress");
      KEEL_CHECK(compressedSize >= 1);
      NameValue method = format;
      const uint8* stored = packed.Data();
      // A block of equal size is kept raw as well, since compressing it gains nothing. The empty
      // method name records this per block, so one entry can mix both kinds.
      if (compressedSize >= n) {  // it did not shrink: kept as it is
        stored = raw;
        compressedSize = n;
        method = NameValue();
      }
      SharedByteBufferRef part = PaddedCopy(stored, compressedSize);
      const int64 storedSize = int64(part->Size());
      entry->blocks.Add(ContainerWriterBlock{offset, storedSize, compressedSize, n, method});
      offset += storedSize;
      parts.Add(std::move(part));
    }
    // The parts are joined only now because their total is not known before all blocks are
    // compressed. Each offset is the sum of the padded sizes before it, so parts of 30 and 50
    // bytes lie at 0 and 32 in a buffer of 96.
    SharedByteBufferRef whole = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeAllocated(uint64(offset)));
    for (int32 i = 0; i < parts.Count(); ++i) {
      std::memcpy(whole->Data() + entry->blocks[i].offset, parts[i]->Data(), size_t(parts[i]->Size()));
    }
    entry->data = std::move(whole);
  }
  if ((flags & kContainerEncrypted) != 0) {
    // Each block is encrypted by itself, padding included, so it can be decrypted without its
    // neighbours.
    for (const ContainerWriterBlock& block : entry->blocks) {
      KEEL_CHECK(block.storedSize % 16 == 0);
      AesEncryptBuffer(entry->data->Data() + block.offset, uint32(block.storedSize),
                       containerSettings_.key);
    }
  }
}

void ContainerWriter::WriteZeros(int64 count) {
  static const uint8 kZeros[4096] = {};
  while (count > 0) {
    const int64 n = std::min<int64>(count, sizeof(kZeros));
    // A failed write is only remembered here. The queue keeps draining, so callers waiting for
    // budget are still released, and Finish reports the failure.
    if (!dataFile_->Write(kZeros, n)) writeFailed_ = true;
    count -= n;
  }
}

// Appends one finished entry to the data file and to the table, then gives its budget back and
// deletes it. Entries must come through here one at a time, since the file position, the logical
// offset and the row numbers all build on the entry before.
void ContainerWriter::WriteEntry(Entry* entry) {
  if (!entry->compressionDone.IsEmpty()) {
    CompletionEventArray events;
    events.Add(entry->compressionDone.Get());
    // An event that is already complete is not waited for, so the scheduler has to exist only
    // while compression is still running.
    if (!AreAllEventsComplete(&events)) {
      KEEL_CHECK_MSG(TaskScheduler::Exists(), "an entry compressed by a scheduler that is gone");
      WaitForEvents(events, kAnyWorkerThread);
    }
    entry->compressionDone.Reset();
  }
  const int64 storedBytes = int64(entry->data->Size());
  const int64 alignment = entry->alignData ? writerSettings_->dataAlignment : 0;
  const int64 boundary = writerSettings_->boundarySize;
  int64 position = dataFile_->Tell();
  if (alignment != 0) position = RoundUp(position, alignment);
  // Tests whether the first and last byte fall in the same boundary span. With a boundary of 4096
  // and position 4000, 96 bytes end at 4095 and stay, while 112 bytes end at 4111 and move to 4096
  // after 96 bytes of padding. A position already on a boundary also gets here, but its padding is
  // 0.
  if (boundary != 0 && storedBytes > 0 &&
      RoundUp(position, boundary) != RoundUp(position + storedBytes - 1, boundary)) {
    const int64 pad = (boundary - dataFile_->Tell() % boundary) % boundary;
    WriteZeros(pad);
    paddingBytes_ += pad;
  }
  if (alignment != 0) {
    // Measured from the real file position again, because the boundary padding may have moved it.
    const int64 pad = (alignment - dataFile_->Tell() % alignment) % alignment;
    WriteZeros(pad);
    paddingBytes_ += pad;
  }
  const int64 entryPosition = dataFile_->Tell();

  EntryRecordRow record;
  std::memcpy(record.digest, entry->digestField, sizeof(record.digest));
  record.flags = entry->alignData ? EntryRecordRow::kAligned : 0;
  for (const ContainerWriterBlock& block : entry->blocks) {
    KEEL_CHECK(block.offset + block.storedSize <= storedBytes);
    uint8 methodIndex = 0;
    if (!block.method.IsNone()) {
      record.flags |= EntryRecordRow::kHasCompressedBlock;
      int32 found = toc_.compressionMethods.FindIndex(block.method);
      if (found < 0) found = toc_.compressionMethods.Add(block.method);
      KEEL_CHECK_MSG(found < 255, "too many compression methods");
      // Index 0 means stored, so the methods count from 1 and the first one added gets 1. The
      // limit of 255 on the position keeps the index within one byte.
      methodIndex = static_cast<uint8>(found + 1);
    }
    toc_.compressionBlocks.Add(CompressionBlockRow::Make(entryPosition + block.offset,
                                                         int32(block.compressedSize),
                                                         int32(block.uncompressedSize), methodIndex));
    if ((containerSettings_.containerFlags & kContainerSigned) != 0) {
      BlockDigestRow digest;
      // Unlike the entry's digest, this one covers the stored bytes with compression, encryption
      // and padding applied, so it can be checked before a block is decrypted.
      Digest20(entry->data->Data() + block.offset, uint64(block.storedSize), digest.bytes);
      toc_.blockDigests.Add(digest);
    }
  }
  // A duplicate id is found here, when the entry is written, and not when it is added.
  KEEL_CHECK_MSG(chunkIdSet_.Find(entry->chunkId) == nullptr, "a chunk id added twice");
  const int32 entryIndex = toc_.chunkIds.Count();
  // The chunk ids, locations and entry records are parallel arrays: this index is the entry's row
  // in all of them, so each must grow by exactly one per entry.
  chunkIdSet_.Add(entry->chunkId, entryIndex);
  toc_.chunkIds.Add(entry->chunkId);
  ChunkLocationRow location;
  Put40BigEndian(location.bytes, logicalOffset_);
  Put40BigEndian(location.bytes + 5, entry->size);
  toc_.chunkLocations.Add(location);
  toc_.entryRecords.Add(record);
  if ((containerSettings_.containerFlags & kContainerIndexed) != 0 && !entry->name.IsEmpty()) {
    // Names and row numbers are kept in step, as Finish pairs them by position. Entries without a
    // name stay out of the directory index but remain readable by chunk id.
    entryNames_.Add(entry->name);
    entryNameIndices_.Add(entryIndex);
  }
  if (storedBytes > 0 && !dataFile_->Write(entry->data->Data(), storedBytes)) writeFailed_ = true;
  if (sideOutput_) {
    const int64 header[3] = {entryPosition, entryPosition, dataFile_->Tell()};
    const int32 count = entry->sideRecordCount;
    const int32 at = sideRecords_.Count();
    // Grows by 24 bytes of positions, 4 of count and 24 per record, so an entry without records
    // still takes 28 bytes.
    sideRecords_.SetCount(at + int32(sizeof(header)) + 4 + entry->sideRecords.Count());
    std::memcpy(sideRecords_.Data() + at, header, sizeof(header));
    std::memcpy(sideRecords_.Data() + at + sizeof(header), &count, 4);
    if (count > 0) {
      std::memcpy(sideRecords_.Data() + at + sizeof(header) + 4, entry->sideRecords.Data(),
                  size_t(entry->sideRecords.Count()));
    }
  }
  // Each entry starts on a whole logical block: with blocks of 65536, an entry of 70000 bytes
  // moves the next one on by 131072.
  logicalOffset_ += RoundUp(entry->size, writerSettings_->compressionBlockSize);

  ContainerWriterSettings& settings = *writerSettings_;
  {
    ScopedLock hold(settings.budgetLock);
    // Gives back the size as added, the same amount that was taken, and not the stored size, which
    // can differ.
    settings.budgetBytes += entry->size;
  }
  delete entry;
  settings.budgetEvent->Trigger();
}

bool ContainerWriter::WriteQueuedEntries() {
  Entry* first;
  {
    // The whole list is detached under the lock and written without it, so callers can go on
    // adding during slow file writes.
    ScopedLock hold(entryQueueLock_);
    first = entryQueueFirst_;
    entryQueueFirst_ = entryQueueLast_ = nullptr;
  }
  if (first == nullptr) return false;
  while (first != nullptr) {
    Entry* next = first->next;
    WriteEntry(first);
    first = next;
  }
  return true;
}

void ContainerWriter::WriterLoop() {
  for (;;) {
    // The stop is read before the queue is taken: every entry added before the stop was
    // requested is then in the queue taken.
    const bool stopping = stopRequested_.load() == 1;
    if (!WriteQueuedEntries()) {
      // Ends only when the stop was seen and the queue was empty after it. When Finish runs this
      // loop itself, the stop is already set, so it never reaches the wait.
      if (stopping) break;
      wakeEvent_->Wait();
    }
  }
  paddedLogicalSize_ = paddingBytes_ + logicalOffset_;
  finalDataFileSize_ = dataFile_->Tell();
  if (sideOutput_ && sideRecords_.Count() > 0 &&
      !sideOutput_->Write(sideRecords_.Data(), sideRecords_.Count())) {
    writeFailed_ = true;
  }
  ScopedLock hold(entryQueueLock_);
  KEEL_CHECK_MSG(entryQueueFirst_ == nullptr, "entries were added while the writer finished");
}

StatusOrValue<ContainerWriterResult>* ContainerWriter::Finish(
    StatusOrValue<ContainerWriterResult>* out) {
  if (!isOpen_ || !started_) {
    *out = StatusOrValue<ContainerWriterResult>::FromValue(result_);
    return out;
  }
  isOpen_ = false;
  // The stop is set before the wake-up; the other way round, the thread could wake, see no stop
  // and wait again.
  stopRequested_.exchange(1);
  wakeEvent_->Trigger();
  if (!thread_.IsEmpty()) {
    thread_.StopAndRelease();
  } else {
    WriterLoop();
  }
  const uint8 flags = containerSettings_.containerFlags;
  if ((flags & kContainerIndexed) != 0) {
    WideString mountPoint;
    CommonDirectoryPrefix(&mountPoint, entryNames_);
    DirectoryIndexBuilder builder(mountPoint);
    KEEL_CHECK(entryNames_.Count() == entryNameIndices_.Count());
    for (int32 i = 0; i < entryNames_.Count(); ++i) {
      const int32 file = builder.AddFile(entryNames_[i]);
      KEEL_CHECK(file != -1);
      // Links the file in the index to its row in the table, which is how a name leads to a chunk.
      builder.files[file].userData = entryNameIndices_[i];
    }
    SerializeDirectoryIndex(std::move(builder), toc_.directoryIndex,
                            (flags & kContainerEncrypted) != 0 ? containerSettings_.key : AesKey());
  }
  // The data is flushed and closed before the table is written, so a failed data write returns
  // without writing a table for it.
  const bool dataWritten = !writeFailed_ && dataFile_->Flush(true);
  dataFile_.reset();
  listingOutput_.reset();
  const bool sideWritten = !sideOutput_ || sideOutput_->Flush(false);
  sideOutput_.reset();
  if (!sideWritten) {
    *out = StatusOrValue<ContainerWriterResult>::FromError(
        OperationStatus(StatusCode::kWriteFailed, WideString(u"Writing the container side record failed.")));
    return out;
  }
  if (!dataWritten) {
    *out = StatusOrValue<ContainerWriterResult>::FromError(
        OperationStatus(StatusCode::kWriteFailed, WideString(u"Writing the container data failed.")));
    return out;
  }
  StatusOrValue<int64> tableSize;
  WriteContainerToc(&tableSize, tablePath_.Chars(), &toc_, containerSettings_, *writerSettings_);
  if (!tableSize.IsSuccess()) {
    *out = StatusOrValue<ContainerWriterResult>::FromError(tableSize.Status());
    return out;
  }
  result_.containerId = int64(containerSettings_.containerId);
  result_.tableFileName = WideString(PathFileNamePart(tablePath_.Chars()));
  result_.containerFlags = flags;
  result_.tableSize = *tableSize.GetValueChecked();
  // The header's counts are filled in by writing the table, so they are read only after that has
  // succeeded.
  result_.entryCount = uint64(toc_.header.entryCount);
  result_.paddingBytes = paddingBytes_;
  result_.paddedLogicalSize = paddedLogicalSize_;
  result_.finalDataFileSize = finalDataFileSize_;
  result_.directoryIndexSize = uint64(toc_.header.directoryIndexSize);
  result_.compressionFormat = (flags & kContainerCompressed) != 0 ? writerSettings_->compressionFormat : NameValue();
  *out = StatusOrValue<ContainerWriterResult>::FromValue(result_);
  return out;
}

}  // namespace keel

// ContainerWriter: builds one container from chunks added one by one; each is compressed and
// encrypted on its own, and a writer thread appends them to the data file in the order added.
#pragma once

#include <atomic>
#include <memory>

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/io/containers/container_settings.h"
#include "keel/io/containers/container_toc.h"
#include "keel/io/containers/operation_status.h"
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/platform/file_layer.h"
#include "keel/strings/wide_string.h"
#include "keel/tasks/callable_thread.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {

inline constexpr const char16* kContainerListingExtension = u".lst";
// The side output is the data path followed by this.
inline constexpr const char16* kContainerSideRecordSuffix = u".side";
inline constexpr int32 kContainerSideRecordBytes = 24;

struct ContainerEntryOptions {
  WideString name;  // recorded in the directory index of an indexed container
  uint64 value = 0;
  bool storeUncompressed = false;
  bool alignData = false;  // start at a multiple of the settings' dataAlignment
  // Records of kContainerSideRecordBytes each, copied when the entry is added and passed
  // through unchanged to the side output (when the settings ask for one).
  const uint8* sideRecords = nullptr;
  int32 sideRecordCount = 0;
};

// One block of an entry's stored bytes.
struct ContainerWriterBlock {
  int64 offset;      // in the entry's stored bytes
  int64 storedSize;  // a multiple of 16
  int64 compressedSize;
  int64 uncompressedSize;
  NameValue method;  // the empty name: stored
};

struct ContainerWriterResult {
  int64 containerId = -1;
  WideString tableFileName;
  int64 tableSize = 0;
  uint64 entryCount = 0;
  int64 paddingBytes = 0;
  int64 paddedLogicalSize = 0;
  int64 finalDataFileSize = 0;
  uint64 directoryIndexSize = 0;
  NameValue compressionFormat;
  uint8 containerFlags = 0;
};

// The stored form of data that is not compressed: padded to a multiple of 16 with its own
// leading bytes, then one block record per blockSize bytes of the size as given (blockSize
// rounded down to a multiple of 16). False, and nothing done, when that leaves no bytes.
bool SplitIntoPaddedBlocks(SharedByteBufferRef& data, int64 size, int64 blockSize,
                           GrowableArray<ContainerWriterBlock>* blocks);

class ContainerWriter {
 public:
  // The thread word of the entry compression tasks: any worker.
  static constexpr int32 kCompressionThreadWord = 0x6FF;

  explicit ContainerWriter(WideString basePath);
  // Finishes the writer when it is still open, dropping the result.
  ~ContainerWriter();
  ContainerWriter(const ContainerWriter&) = delete;
  ContainerWriter& operator=(const ContainerWriter&) = delete;

  // Creates the data file (and its directory) and starts the writer thread. The settings
  // must outlive the writer. Code 4 when a file cannot be made.
  OperationStatus* Open(OperationStatus* out, ContainerWriterSettings* settings,
                        const ContainerSettings& container);
  // Takes the data over (the caller may reuse memory it lent once this returns) and queues the
  // entry; may wait for budget. Code 11 for a zero chunk id or an entry as large as the whole
  // budget. The digest field is the data's digest followed by 12 zero bytes.
  OperationStatus* AddEntry(OperationStatus* out, const ChunkId& id, SharedByteBufferRef data,
                            const ContainerEntryOptions& options);
  // The same with a digest field the caller has already computed: it must start with the
  // data's 20-byte digest, since readers refuse a whole chunk whose bytes do not have it.
  OperationStatus* AddEntryWithDigest(OperationStatus* out, const ChunkId& id,
                                      const uint8 digestField[32], SharedByteBufferRef data,
                                      const ContainerEntryOptions& options);
  // Stops the writer thread, builds the directory index and writes the table of contents.
  // A writer that is no longer open returns its stored result again. Code 7 when a data
  // write failed.
  StatusOrValue<ContainerWriterResult>* Finish(StatusOrValue<ContainerWriterResult>* out);

 private:
  struct Entry;

  void CompressEntry(Entry* entry);
  void WriterLoop();
  // Writes every queued entry; false when none was queued.
  bool WriteQueuedEntries();
  void WriteEntry(Entry* entry);
  void WriteZeros(int64 count);

  WideString basePath_;
  ContainerWriterSettings* writerSettings_ = nullptr;
  ContainerSettings containerSettings_;
  HashMap<ChunkId, int32> chunkIdSet_;
  ContainerToc toc_;
  GrowableArray<WideString> entryNames_;
  GrowableArray<int32> entryNameIndices_;
  std::unique_ptr<FileHandle> dataFile_;
  std::unique_ptr<FileHandle> listingOutput_;
  // Side output: per entry {int64 start; int64 start; int64 end; int32 count} and its records,
  // collected by the writer thread and stored when it ends.
  std::unique_ptr<FileHandle> sideOutput_;
  GrowableArray<uint8> sideRecords_;
  WideString tablePath_;
  CallableThreadRef thread_;
  Lock entryQueueLock_;
  SyncEventHandle* wakeEvent_;
  Entry* entryQueueFirst_ = nullptr;
  Entry* entryQueueLast_ = nullptr;
  std::atomic<uint8> stopRequested_{0};
  int64 logicalOffset_ = 0;
  int64 paddingBytes_ = 0;
  int64 paddedLogicalSize_ = 0;
  int64 finalDataFileSize_ = 0;
  bool writeFailed_ = false;
  bool isOpen_ = true;
  bool started_ = false;
  ContainerWriterResult result_;
};

}  // namespace keel

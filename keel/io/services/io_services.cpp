/*
 * Starts and stops the read service and answers the io.* console commands. The status commands
 * reach the shared service object through one template, while mounting and reading have functions
 * of their own. Commands that need the dispatcher look it up when they run and handle its absence,
 * because they can be typed before the services start or after they stop. The two read commands
 * print a byte count and SHA-1 instead of the data, so a read can be compared with a known digest.
 */
#include "keel/io/services/io_services.h"

#include <memory>

#include "keel/diagnostics/console/console_handles.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/cache/cached_file_reader.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_toc.h"
#include "keel/io/read/read_request_dispatcher.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/sync_event.h"
#include "keel/base/text_to_number.h"
#include "keel/strings/number_text.h"

namespace keel {

// The status returned is that of creating the dispatcher: a failure there returns before Start is
// reached, and Start itself adds nothing to it.
OperationStatus StartIoServices() {
  OperationStatus status;
  ReadRequestDispatcherHolder::CreateGlobal(&status);
  if (!status.IsSuccess()) return status;
  if (ReadRequestDispatcher* dispatcher = ReadRequestDispatcherHolder::GetDispatcher()) {
    dispatcher->Start();
  }
  return status;
}

void ShutdownIoServices() {
  ReadRequestDispatcherHolder::DestroyGlobal();
  BlockCache::DestroyGlobal();
}

// The object has no fields, so it can be fetched whether or not the services are running; what the
// methods print is looked up at the time of the call.
ServiceObject& ServiceObject::Get() {
  static ServiceObject object;
  return object;
}

void ServiceObject::Mounts(LogDevice& output) {
  ReadRequestDispatcher* dispatcher = ReadRequestDispatcherHolder::GetDispatcher();
  if (dispatcher == nullptr) {
    output.PrintLine(u"The read service is not running.");
    return;
  }
  GrowableArray<MountedContainerInfo> mounts;
  dispatcher->GetMountedContainers(&mounts);
  output.Printf(u"%d containers mounted", mounts.Count());
  for (const MountedContainerInfo& mount : mounts) {
    output.Printf(u"  %s  order %d  id %lld", mount.basePath.Chars(), mount.order,
                  static_cast<long long>(mount.containerId));
  }
}

void ServiceObject::Stats(LogDevice& output) {
  ReadRequestDispatcher* dispatcher = ReadRequestDispatcherHolder::GetDispatcher();
  if (dispatcher == nullptr) {
    output.PrintLine(u"The read service is not running.");
    return;
  }
  output.Printf(u"Read service: %s, %lld bytes delivered, %d request nodes in use",
                dispatcher->IsMultithreaded() ? u"threaded" : u"on the issuing thread",
                static_cast<long long>(dispatcher->BytesDelivered()), dispatcher->RequestNodesInUse());
}

// Get is reached only once Exists has said yes, so asking for the figures before the cache is made
// gets an answer of its own.
void ServiceObject::CacheStats(LogDevice& output) {
  if (!BlockCache::Exists()) {
    output.PrintLine(u"The block cache is not made yet.");
    return;
  }
  BlockCache& cache = BlockCache::Get();
  int32 freeSlots;
  {
    // The free slots are counted under the cache's lock, and the inner scope drops it before
    // anything is printed, so a slow log device doesn't hold up users of the cache. The other
    // counters are read after that, so on a busy cache the figures in one line may come from
    // slightly different moments.
    ScopedLock hold(cache.lock);
    freeSlots = cache.FreeSlots();
  }
  output.Printf(u"Block cache: %d slots of %d bytes, %d free, %d requests deleted or queued, %d queued",
                cache.NumSlots(), BlockCache::kBlockBytes, freeSlots, cache.DeletionCount(),
                cache.QueuedForDeletion());
}

// Works without a running dispatcher, since the request goes to the memory front end.
void ServiceObject::Trim(LogDevice& output) {
  MemoryReleaseUnused(true);
  output.PrintLine(u"Unused memory given back.");
}

void ServiceObject::Settings(LogDevice& output) {
  output.Printf(u"readBlockKilobytes %d, blockBufferPoolMegabytes %d, blockBufferPoolAlignment %d, "
                u"recentBlockCacheMegabytes %d, chunkScratchBufferCount %d, blockCacheSlots %d",
                readBlockKilobytes, blockBufferPoolMegabytes, blockBufferPoolAlignment,
                recentBlockCacheMegabytes, chunkScratchBufferCount, blockCacheSlots);
}

namespace {

// The five status commands each forward to one operation of the service object.
template <void (ServiceObject::*Operation)(LogDevice&)>
void ServiceObjectCommand(const ConsoleArguments&, LogDevice& output) {
  (ServiceObject::Get().*Operation)(output);
}

// What a command could not do is answered at error level, so that its caller can tell a failed
// command from one that answered.
void PrintFailure(LogDevice& output, const char16* text) {
  output.Log(nullptr, kLogLevelError, text);
}

// Finishes the digest, so the caller must have added its last byte before this call. The count is
// printed as given and isn't checked against what was added.
void PrintDigest(LogDevice& output, int64 count, Digest20Builder& digest) {
  uint8 sum[kDigest20Bytes];
  digest.Finish(sum);
  output.Printf(u"%lld bytes, SHA-1 %s", static_cast<long long>(count),
                BytesToHexText(sum, kDigest20Bytes).Chars());
}

// True only when the whole text was a number: "12" passes, "12x" fails because parsing stops at
// the x, and an empty text fails because parsing doesn't move at all. The output is written even
// on failure, so callers must test the result before using it.
bool ParseInt64(const WideString& text, int64* out) {
  const char16* end = nullptr;
  *out = TextToInt64(text.Chars(), &end, 10);
  return end != text.Chars() && end != nullptr && *end == 0;
}

// The arguments are checked before the dispatcher, so a malformed line gets the usage text even
// when the service is stopped. Without a second argument the order stays 0.
void MountCommand(const ConsoleArguments& args, LogDevice& output) {
  ReadRequestDispatcher* dispatcher = ReadRequestDispatcherHolder::GetDispatcher();
  int64 order = 0;
  if (args.Count() < 1 || args.Count() > 2 || (args.Count() == 2 && !ParseInt64(args[1], &order))) {
    PrintFailure(output, u"Usage: io.Mount <table> [order]");
    return;
  }
  if (dispatcher == nullptr) {
    PrintFailure(output, u"The read service is not running.");
    return;
  }
  WideString base = args[0];
  if (base.EndsWith(kContainerTableExtension, CaseMode::Sensitive)) {
    // Mount takes the path without its extension, so the table's file name is accepted too:
    // "c.ktoc" loses its last 5 characters and becomes "c". The match is case-sensitive, and a
    // path without the extension passes through unchanged.
    base = base.Left(base.Len() - 5);
  }
  OperationStatus status;
  const uint32 noKey[4] = {};
  dispatcher->Mount(&status, MountArguments{base, int32(order)}, noKey, AesKey());
  if (status.IsSuccess()) {
    output.PrintLine(u"Mounted.");
  } else {
    PrintFailure(output, status.ToText().Chars());
  }
}

void ReadChunkCommand(const ConsoleArguments& args, LogDevice& output) {
  ReadRequestDispatcher* dispatcher = ReadRequestDispatcherHolder::GetDispatcher();
  uint8 idBytes[ChunkId::kBytes];
  ReadRequestParameters parameters;
  const bool ranged = args.Count() == 3;
  // The order of the tests matters: the argument count is settled before any argument is indexed,
  // and the text must have exactly two digits per id byte, 24 for 12 bytes, before it is decoded
  // into the fixed array. An offset without a length is refused, as are negative values.
  if ((args.Count() != 1 && !ranged) || args[0].Len() != 2 * ChunkId::kBytes ||
      !HexTextToBytes(args[0], idBytes, ChunkId::kBytes) ||
      (ranged && (!ParseInt64(args[1], &parameters.offset) || !ParseInt64(args[2], &parameters.length) ||
                  parameters.offset < 0 || parameters.length < 0))) {
    PrintFailure(output, u"Usage: io.ReadChunk <24 hex digits> [offset length]");
    return;
  }
  if (dispatcher == nullptr) {
    PrintFailure(output, u"The read service is not running.");
    return;
  }
  ReadBatch batch(dispatcher);
  ReadRequestHandle handle = batch.AddRequest(ChunkId::FromBytes(idBytes), parameters);
  std::unique_ptr<SyncEvent> done(CreateSyncEvent(true));
  batch.IssueWithSyncEvent(done.get());
  // The command blocks its thread until the batch is done. The result is fetched after this wait,
  // and the event, which the batch signals, must stay alive until then.
  done->Wait(SyncEvent::kWaitForever);
  StatusOrValue<SharedByteBufferRef> result = handle.GetResult();
  if (!result.IsSuccess()) {
    PrintFailure(output, result.ToText().Chars());
    return;
  }
  // The raw pointer is borrowed from the reference held in result, which stays in scope until the
  // digest has been printed.
  SharedByteBuffer* buffer = result.GetValueChecked()->Get();
  Digest20Builder digest;
  digest.Add(buffer->Data(), buffer->Size());
  PrintDigest(output, int64(buffer->Size()), digest);
}

void ReadFileCommand(const ConsoleArguments& args, LogDevice& output) {
  int64 offset = 0, size = 0;
  if (args.Count() != 3 || !ParseInt64(args[1], &offset) || !ParseInt64(args[2], &size) ||
      offset < 0 || size < 1) {
    PrintFailure(output, u"Usage: io.ReadFile <path> <offset> <size>");
    return;
  }
  std::unique_ptr<CachedFileReader> reader(CachedFileReader::Open(args[0].Chars()));
  if (!reader) {
    output.PrintFormatted(nullptr, kLogLevelError, u"No file %s.", args[0].Chars());
    return;
  }
  CompletionEventArray waitFor;
  ReadResult* result = reader->ReadRange(&waitFor, offset, size, 0);
  // ReadRange may hand back events for work still under way. They are waited for first and
  // released afterwards, and only then is the result asked whether it failed.
  WaitForCompletionEvents(waitFor);
  for (CompletionEvent* event : waitFor) event->Release();
  Digest20Builder digest;
  bool failed = result->IsFailed();
  // A span may cover less than was asked for, so the loop digests one piece at a time and moves on
  // by its length. For a size of 100, a first span of 60 leads to a request for 40 at position 60.
  // A null or empty span counts as failure, which also keeps the loop from spinning without
  // progress.
  for (int64 at = 0; !failed && at < size;) {
    int64 length = 0;
    const uint8* span = result->GetSpan(&length, at, size - at);
    if (span == nullptr || length < 1) {
      failed = true;
      break;
    }
    digest.Add(span, uint64(length));
    at += length;
  }
  // Released before the outcome is reported, so the success and failure paths both give the result
  // back exactly once, while the reader still exists.
  result->Release();
  if (failed) {
    output.PrintFormatted(nullptr, kLogLevelError, u"Reading %lld bytes at %lld of %s failed.",
                          static_cast<long long>(size), static_cast<long long>(offset),
                          args[0].Chars());
    return;
  }
  PrintDigest(output, size, digest);
}

// Built during static initialization, so the commands exist independently of StartIoServices and
// ShutdownIoServices.
ConsoleCommandHandle g_ioCommands[] = {
    {u"io.Mounts", u"Lists the containers the read service has mounted.",
     ConsoleArgsOutputHandler::BindFunction(&ServiceObjectCommand<&ServiceObject::Mounts>)},
    {u"io.Stats", u"Shows the read service's counters.",
     ConsoleArgsOutputHandler::BindFunction(&ServiceObjectCommand<&ServiceObject::Stats>)},
    {u"io.CacheStats", u"Shows the block cache of file reads.",
     ConsoleArgsOutputHandler::BindFunction(&ServiceObjectCommand<&ServiceObject::CacheStats>)},
    {u"io.Trim", u"Gives unused memory back, the read service's idle request nodes among it.",
     ConsoleArgsOutputHandler::BindFunction(&ServiceObjectCommand<&ServiceObject::Trim>)},
    {u"io.Settings", u"Shows the settings of the read service and the block cache.",
     ConsoleArgsOutputHandler::BindFunction(&ServiceObjectCommand<&ServiceObject::Settings>)},
    {u"io.Mount", u"io.Mount <table> [order]: mounts a container for reads.",
     ConsoleArgsOutputHandler::BindFunction(&MountCommand)},
    {u"io.ReadChunk",
     u"io.ReadChunk <24 hex digits> [offset length]: reads a chunk and shows its size and SHA-1.",
     ConsoleArgsOutputHandler::BindFunction(&ReadChunkCommand)},
    {u"io.ReadFile", u"io.ReadFile <path> <offset> <size>: reads through the block cache and shows the SHA-1.",
     ConsoleArgsOutputHandler::BindFunction(&ReadFileCommand)},
};

}  // namespace

}  // namespace keel

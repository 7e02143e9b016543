/*
 * Opens files as serial streams and handles directories and modification times on top of a
 * FileLayer. Reading wraps the opened handle in a buffered stream. Writing first settles write
 * protection, then where the bytes go: an append goes to the file itself, any other save to a
 * temporary file beside the target, whose path is handed to the writer stream with the target's.
 * The service holds no open files itself; the streams it returns belong to the caller.
 */
#include "keel/files/file_service.h"

#include <algorithm>

#include "keel/base/local_time.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/unique_id.h"
#include "keel/files/discard_serial_stream.h"
#include "keel/files/file_layer_chain.h"
#include "keel/files/file_reader_stream.h"
#include "keel/files/file_writer_stream.h"
#include "keel/platform/file_path.h"

namespace keel {
namespace {

// Longest part of the target's name kept in the name of its temporary file, so that the
// temporary name stays within the system's limit for one name.
constexpr int32 kTemporaryNameUnits = 64;

// ".<name>.<32 hex digits>.tmp" beside the target: hidden, and unique without asking the
// storage.
WideString TemporaryPathFor(const char16* path) {
  // Points into path, so the difference below is the length of the directory part with its '/'.
  // For "/a/b.txt" the result is "/a/", then ".b.txt.", the 32 digits and ".tmp".
  const char16* name = PathFileNamePart(path);
  WideString temporary(path, static_cast<int32>(name - path));
  temporary.AppendChar(u'.');
  WideString nameText(name);
  // The name comes to at most 1 + 64 + 1 + 32 + 4 = 102 units. Even at three UTF-8 bytes for each
  // of the 64, that is 192 + 38 = 230 bytes, under Linux's limit of 255.
  temporary.AppendUnits(nameText.Chars(), std::min(nameText.Len(), kTemporaryNameUnits));
  UniqueId id;
  CreateRandomUniqueId(&id);
  UniqueIdText idText;
  UniqueIdToText(id, &idText);
  temporary.AppendChar(u'.');
  temporary.AppendUnits(idText.units, 32);
  temporary.AppendUnits(u".tmp", 4);
  return temporary;
}

}  // namespace

FileService* FileService::Get() {
  static FileService service;
  return &service;
}

FileLayer* FileService::Layer() const {
  // Resolved on each call and not stored, so making a service does not build the process's chain.
  return layer_ != nullptr ? layer_ : ResolvePlatformFile(GetPlatformFileSlot());
}

bool FileService::RefusesToWrite(const char16* path, bool overrideProtection) {
  // With the override the layer is not asked at all.
  return !overrideProtection && Layer()->IsWriteProtected(path);
}

SerialStream* FileService::OpenReader(const char16* path, ReadFlags flags) {
  FileHandle* handle = Layer()->OpenForRead(path, (flags & kReadShareWrite) != 0);
  if (handle == nullptr) {
    if ((flags & kReadFatalOnFailure) != 0) {
      KEEL_LOG_FATAL(FileLog, u"Could not open %s for reading", path);
    }
    return nullptr;
  }
  return new FileReaderSerialStream(handle, path, kReaderBufferRequest);
}

SerialStream* FileService::OpenWriter(const char16* path, WriteFlags flags) {
  return OpenWriterWithBuffer(path, flags, kWriterBufferRequest);
}

// Gives the same stream as OpenWriter for the same arguments.
SerialStream* FileService::OpenWriterAlternate(const char16* path, WriteFlags flags) {
  return OpenWriterWithBuffer(path, flags, kWriterBufferRequest);
}

SerialStream* FileService::OpenWriterWithBuffer(const char16* path, WriteFlags flags,
                                                int64 bufferRequest) {
  FileLayer* layer = Layer();
  const bool overrideProtection = (flags & kWriteOverrideWriteProtection) != 0;
  // The size query lets a path with no file through (-1), so a new file can be created even where
  // the layer calls the path protected.
  if (RefusesToWrite(path, overrideProtection) && layer->FileByteCount(path) != -1) {
    if ((flags & kWriteQuiet) == 0) {
      KEEL_LOG(FileLog, kLogLevelError, u"%s is write-protected: nothing is written to it", path);
    }
    // A failed stream and not null, so that null keeps meaning that the file could not be opened.
    DiscardSerialStream* refused = new DiscardSerialStream();
    refused->MarkFailed();
    return refused;
  }
  if (overrideProtection) layer->SetWriteProtected(path, false);

  const bool append = (flags & kWriteAppend) != 0;
  const bool shareRead = (flags & kWriteShareRead) != 0;
  // A save through a symbolic link replaces the file the link leads to, with a temporary file
  // beside that file (a rename cannot leave its file system), and the link stays a link.
  WideString savedPath;
  if (!append && path != nullptr && path[0] != 0) {
    // path points into savedPath from here on, which is why savedPath is declared outside this
    // block.
    savedPath = layer->SaveTargetPath(path);
    path = savedPath.Chars();
  }
  // A directory at the path would only fail the final move.
  WideString temporaryPath;
  FileHandle* handle = nullptr;
  if (path != nullptr && path[0] != 0 && !layer->HasDirectory(path)) {
    if (!append) temporaryPath = TemporaryPathFor(path);
    const char16* target = append ? path : temporaryPath.Chars();
    handle = layer->OpenForWrite(target, append, shareRead);
    // The directory is made only after an open has failed, which spares the usual save the extra
    // work. The result of making it is not looked at, because the second open decides. The
    // directory is that of the resolved path, where the temporary file goes too.
    if (handle == nullptr) {
      MakeDirectory(PathDirectoryPart(path).Chars(), true);
      handle = layer->OpenForWrite(target, append, shareRead);
    }
  }
  if (handle == nullptr) {
    if ((flags & kWriteFatalOnFailure) != 0) {
      KEEL_LOG_FATAL(FileLog, u"Could not open %s for writing", path);
    }
    return nullptr;
  }
  return new FileWriterSerialStream(layer, handle, path, std::move(temporaryPath), flags,
                                    bufferRequest);
}

bool FileService::MakeDirectory(const char16* path, bool tree) {
  return tree ? Layer()->MakeDirectoryTree(path) : Layer()->MakeDirectory(path);
}

bool FileService::SetModifiedTime(const char16* path, int64 ticks) {
  FileLayer* layer = Layer();
  // True therefore means that the file was found; the outcome of the layer's call is not passed
  // on.
  if (!layer->HasFile(path)) return false;
  layer->SetModifiedTime(path, ticks);
  return true;
}

double FileService::SecondsSinceModified(const char16* path) {
  FileLayer* layer = Layer();
  if (!layer->HasFile(path)) return kNoFileAge;
  // The difference is taken in ticks and divided as doubles, so fractions survive: half of
  // kTicksPerSecond gives 0.5. A modification time ahead of the clock gives a negative age.
  return static_cast<double>(UtcDateTimeTicks() - layer->ModifiedTime(path)) /
         static_cast<double>(kTicksPerSecond);
}

}  // namespace keel

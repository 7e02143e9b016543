// The composite operations of the file service: removing, copying and moving files, and
// removing directories, and rebasing paths.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "keel/base/last_system_error.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/growable_array.h"
#include "keel/files/file_service.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/file_path.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/serial_stream.h"

namespace keel {

bool FileService::Remove(const char16* path, bool requireExists, bool evenIfWriteProtected,
                         bool quiet) {
  FileLayer* layer = Layer();
  // Protection is checked before existence, and a refusal answers false whatever requireExists
  // says.
  if (RefusesToWrite(path, evenIfWriteProtected)) {
    if (!quiet) KEEL_LOG(FileLog, kLogLevelLog, u"Not removing write-protected %s", path);
    return false;
  }
  if (!layer->HasFile(path)) {
    if (requireExists && !quiet) {
      KEEL_LOG(FileLog, kLogLevelWarning, u"Cannot remove %s: there is no such file", path);
    }
    // A missing file counts as removed unless the caller requires it to exist.
    return !requireExists;
  }
  if (evenIfWriteProtected) layer->SetWriteProtected(path, false);
  if (layer->RemoveFile(path)) return true;
  if (!quiet) {
    KEEL_LOG(FileLog, kLogLevelWarning, u"Could not remove %s (error %d)", path,
             LastSystemError());
  }
  return false;
}

CopyResult FileService::Copy(const char16* dest, const char16* source, bool replace,
                             bool evenIfWriteProtected, bool copyAttributes,
                             CopyProgressSink* progress, ReadFlags readFlags,
                             WriteFlags writeFlags) {
  FileLayer* layer = Layer();
  if (layer->IsSameFile(dest, source)) return CopyResult::kFailed;
  // Before anything is opened: a writer open would replace the destination.
  if (!replace && layer->HasFile(dest)) return CopyResult::kFailed;
  // With a sink the bytes go through a reader and a writer, and the protection of dest is left to
  // the writer's flags. Without one the layer copies the file itself, so protection and the
  // directory have to be dealt with here first.
  if (progress != nullptr) {
    const CopyResult result = CopyWithProgress(dest, source, replace, evenIfWriteProtected,
                                               progress, readFlags, writeFlags);
    if (result != CopyResult::kDone) return result;
  } else {
    if (evenIfWriteProtected) {
      layer->SetWriteProtected(dest, false);
    } else if (RefusesToWrite(dest, false)) {
      return CopyResult::kFailed;
    }
    MakeDirectory(PathDirectoryPart(dest).Chars(), true);
    if (!layer->CopyFile(dest, source, (readFlags & kReadShareWrite) != 0,
                         (writeFlags & kWriteShareRead) != 0)) {
      return CopyResult::kFailed;
    }
  }
  // Comes last, when the content is in place: protecting dest any earlier would stand in the way
  // of writing it. A failed or cancelled copy has returned before this.
  if (copyAttributes) layer->SetWriteProtected(dest, layer->IsWriteProtected(source));
  return CopyResult::kDone;
}

CopyResult FileService::CopyWithProgress(const char16* dest, const char16* source, bool replace,
                                         bool evenIfWriteProtected, CopyProgressSink* progress,
                                         ReadFlags readFlags, WriteFlags writeFlags) {
  constexpr float kProgressScale = 0.01f;  // percent to the fraction the sink takes
  // Asked before anything is opened, so a cancel here leaves both files untouched.
  if (!progress->Update(0.0f)) return CopyResult::kCancelled;
  SerialStream* reader = OpenReader(source, readFlags);
  if (reader == nullptr) return CopyResult::kFailed;
  // Copy has already looked for an existing destination; the flag hands the same rule to the
  // writer for the moment it opens the file.
  if (!replace) writeFlags |= kWriteKeepExisting;
  if (evenIfWriteProtected) writeFlags |= kWriteOverrideWriteProtection;
  SerialStream* writer = OpenWriter(dest, writeFlags);
  if (writer == nullptr) {
    delete reader;
    return CopyResult::kFailed;
  }

  const int64 total = reader->TotalSize();
  GrowableArray<uint8> buffer;
  buffer.AppendUnset(static_cast<int32>(kCopyBufferBytes));
  CopyResult result = CopyResult::kDone;
  int64 lastPercent = 0;
  for (int64 copied = 0; copied < total; copied += kCopyBufferBytes) {
    // The last chunk is the remainder: 100000 bytes go as three chunks of 32768 and one of 1696.
    // An empty source skips the loop, so the division by total below never meets zero.
    const int64 bytes = std::min(total - copied, kCopyBufferBytes);
    reader->Serialize(buffer.Data(), bytes);
    if (reader->HasError()) {
      result = CopyResult::kFailed;
      break;
    }
    writer->Serialize(buffer.Data(), bytes);
    if (writer->HasError()) {
      result = CopyResult::kFailed;
      break;
    }
    // 128-bit, so that no file size can overflow the product.
    const int64 percent = static_cast<int64>(static_cast<unsigned __int128>(copied) * 100u /
                                             static_cast<uint64>(total));
    if (percent != lastPercent && !progress->Update(static_cast<float>(percent) * kProgressScale)) {
      result = CopyResult::kCancelled;
      break;
    }
    lastPercent = percent;
  }
  buffer.Clear();

  if (result != CopyResult::kDone) {
    // A failed writer drops what it wrote: the destination stays as it was.
    writer->MarkFailed();
    delete writer;
    delete reader;
    return result;
  }
  // Closing can still fail, so both answers are kept and checked. Each stream is closed and
  // deleted whatever the other one answered.
  const bool written = writer->Close();
  delete writer;
  const bool read = reader->Close();
  delete reader;
  if (!written || !read) return CopyResult::kFailed;
  // A cancel at this point changes only the answer: the finished copy stays.
  return progress->Update(1.0f) ? CopyResult::kDone : CopyResult::kCancelled;
}

// Blocks the calling thread; a wait of zero or less returns at once.
void FileService::PauseBeforeRetry() const {
  if (moveRetryMilliseconds_ > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(moveRetryMilliseconds_));
  }
}

bool FileService::Move(const char16* dest, const char16* source, bool replace,
                       bool /*evenIfWriteProtected*/, bool /*copyAttributes*/, bool noRetry) {
  FileLayer* layer = Layer();
  // Removing the destination first would remove the only copy.
  if (layer->IsSameFile(dest, source)) {
    KEEL_LOG(FileLog, kLogLevelWarning, u"Not moving %s onto itself", source);
    return false;
  }
  MakeDirectory(PathDirectoryPart(dest).Chars(), true);
  // When the removal fails, noRetry decides: with it the rename is tried anyway and gives the
  // answer, without it the removal gets one more try after a pause and a second failure ends the
  // move.
  if (replace && layer->HasFile(dest) && !layer->RemoveFile(dest) && !noRetry) {
    KEEL_LOG(FileLog, kLogLevelWarning, u"Could not remove %s before a move; trying again", dest);
    PauseBeforeRetry();
    if (!layer->RemoveFile(dest)) {
      KEEL_LOG(FileLog, kLogLevelError, u"Could not remove %s before a move", dest);
      return false;
    }
    KEEL_LOG(FileLog, kLogLevelWarning, u"Removed the destination of the move on the second try");
  }
  if (layer->RenameFile(dest, source)) return true;
  if (noRetry) return false;
  // Read before any logging or waiting, either of which could replace the error of the rename.
  int32 error = LastSystemError();
  // A destination that exists stays until someone removes it: waiting would not help.
  for (int32 retry = 0; retry < kMoveRetries && error != EEXIST; ++retry) {
    KEEL_LOG(FileLog, kLogLevelWarning, u"Could not move %s to %s (error %d); trying again",
             source, dest, error);
    PauseBeforeRetry();
    if (layer->RenameFile(dest, source)) {
      KEEL_LOG(FileLog, kLogLevelWarning, u"Moved the file after retrying");
      return true;
    }
    error = LastSystemError();
  }
  KEEL_LOG(FileLog, kLogLevelError, u"Could not move %s to %s", source, dest);
  return false;
}

bool FileService::RemoveDirectory(const char16* path, bool requireExists, bool tree) {
  FileLayer* layer = Layer();
  const bool removed = tree ? layer->RemoveDirectoryTree(path) : layer->RemoveDirectory(path);
  if (removed || requireExists) return removed;
  // HasDirectory may set an error of its own, so the one of the removal is saved first and put
  // back for the caller.
  const int32 error = LastSystemError();
  // A directory that is not there counts as removed; one that still exists, for example because it
  // is not empty, remains a failure.
  if (!layer->HasDirectory(path)) return true;
  SetLastSystemError(error);
  return false;
}

WideString FileService::RebasePath(const char16* path) const {
  WideString out = NormalizeFilePath(path);
  WideString root = NormalizeFilePath(UserConfigDirectory().Chars());
  // root climbs from the settings directory towards "/" until out lies below it; only then
  // does a path from the base directory reach out.
  for (;;) {
    const int32 last = root.Find(u"/", CaseMode::Sensitive, ScanDirection::Backward);
    if (last < 0) break;
    // The case of letters is ignored, so a path spelled "/tmp/CFG/x" still lies below "/tmp/cfg/".
    // A relative path fits no root and comes out normalised only.
    if (out.StartsWith(root, CaseMode::Insensitive)) {
      out = PathRelativeToDirectory(out.Chars(), GetBaseDirectory().Chars());
      break;
    }
    // Looks for the slash before the last one. With root "/tmp/cfg/" last is 8 and before is 4, so
    // five characters stay: "/tmp/". The slash is kept so that "/tmpfile" does not pass as lying
    // below it. From "/" there is none before, root is emptied and the next turn ends the loop.
    const int32 before =
        last > 0 ? root.Find(u"/", CaseMode::Sensitive, ScanDirection::Backward, last) : -1;
    if (before < 0) {
      root.Clear();
    } else {
      root.LeftInPlace(before + 1);
    }
  }
  return out;
}

}  // namespace keel

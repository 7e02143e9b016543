// Test support for the file service: a layer over the platform's that records what is opened
// and written and fails chosen operations, a capture of the errors and warnings logged, and
// the fixture that puts a service on them in a scratch directory.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/files/file_service.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {

class FaultyFileLayer : public WrapperFileLayer {
 public:
  FaultyFileLayer() { SetLowerLayer(GetPosixFileLayer()); }
  const char16* Name() const override { return u"Faulty"; }

  FileHandle* OpenForRead(const char16* path, bool shareWrite) override {
    opened.push_back(NarrowTestText(path));
    FileHandle* inner = WrapperFileLayer::OpenForRead(path, shareWrite);
    return inner != nullptr ? new Handle(this, inner) : nullptr;
  }
  FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) override {
    opened.push_back(NarrowTestText(path));
    FileHandle* inner = WrapperFileLayer::OpenForWrite(path, append, shareRead);
    return inner != nullptr ? new Handle(this, inner) : nullptr;
  }
  bool RemoveFile(const char16* path) override {
    if (removeFailures > 0) {
      --removeFailures;
      errno = EBUSY;
      return false;
    }
    return WrapperFileLayer::RemoveFile(path);
  }
  bool RenameFile(const char16* to, const char16* from) override {
    ++renames;
    if (renameFailures > 0) {
      --renameFailures;
      errno = EBUSY;
      return false;
    }
    return WrapperFileLayer::RenameFile(to, from);
  }

  // What was asked of the layer and of its handles.
  std::vector<std::string> opened;
  std::vector<long long> writes;  // the byte count of each handle write
  int readCalls = 0;
  int flushes = 0;  // handle flushes, and how many of them were full
  int fullFlushes = 0;
  int renames = 0;
  // Failures to come: reads fail from the failReadsFrom'th call on (0: never; errno EIO),
  // writes while failWrites is set (ENOSPC), removals and renames that many times (EBUSY).
  int failReadsFrom = 0;
  bool failWrites = false;
  int removeFailures = 0;
  int renameFailures = 0;

 private:
  class Handle final : public FileHandle {
   public:
    Handle(FaultyFileLayer* layer, FileHandle* inner) : layer_(layer), inner_(inner) {}
    ~Handle() override { delete inner_; }
    int64 Tell() override { return inner_->Tell(); }
    bool Seek(int64 position) override { return inner_->Seek(position); }
    bool SeekFromEnd(int64 offset) override { return inner_->SeekFromEnd(offset); }
    bool Read(void* destination, int64 bytes) override {
      ++layer_->readCalls;
      if (layer_->failReadsFrom > 0 && layer_->readCalls >= layer_->failReadsFrom) {
        errno = EIO;
        return false;
      }
      return inner_->Read(destination, bytes);
    }
    bool Write(const void* source, int64 bytes) override {
      layer_->writes.push_back(bytes);
      if (layer_->failWrites) {
        errno = ENOSPC;
        return false;
      }
      return inner_->Write(source, bytes);
    }
    bool Flush(bool fullFlush) override {
      ++layer_->flushes;
      if (fullFlush) ++layer_->fullFlushes;
      return inner_->Flush(fullFlush);
    }
    bool Resize(int64 newSize) override { return inner_->Resize(newSize); }
    int64 Size() override { return inner_->Size(); }

   private:
    FaultyFileLayer* layer_;
    FileHandle* inner_;
  };
};

// While it lives, errors and warnings go to its lines instead of the error-and-warning device.
class ScopedErrorLogCapture {
 public:
  ScopedErrorLogCapture() : previous_(SetErrorWarningDevice(&lines_)) {}
  ~ScopedErrorLogCapture() { SetErrorWarningDevice(previous_); }
  ScopedErrorLogCapture(const ScopedErrorLogCapture&) = delete;
  ScopedErrorLogCapture& operator=(const ScopedErrorLogCapture&) = delete;

  // The lines of that level logged on FileLog.
  std::vector<std::u16string> FileLines(LogLevel level) {
    std::vector<std::u16string> texts;
    lines_.ForEachLine([&](const BufferedLogLine& line) {
      if (line.level == level && line.channelName == FileLog.name) {
        texts.emplace_back(line.text.Chars());
      }
    });
    return texts;
  }

 private:
  BufferedLineDevice lines_{kLogLevelWarning};
  LogDevice* previous_;
};

// A service on a FaultyFileLayer that never pauses between retries, with a scratch directory
// and the capture of the errors and warnings.
class FileServiceTest : public ::testing::Test {
 protected:
  std::u16string At(const std::string& relative = "") const { return scratch_.Wide(relative); }

  ScratchDirectory scratch_;
  FaultyFileLayer layer_;
  FileService service_{&layer_, 0};
  ScopedErrorLogCapture log_;
};

}  // namespace keel

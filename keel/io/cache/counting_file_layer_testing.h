// Test support for the block cache and file requests: a layer over the platform's that counts
// opens, reads and size queries (from any thread) and fails chosen ones.
#pragma once

#include <atomic>
#include <thread>

#include "keel/platform/posix_file_layer.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {

class CountingFileLayer : public WrapperFileLayer {
 public:
  CountingFileLayer() { SetLowerLayer(GetPosixFileLayer()); }
  const char16* Name() const override { return u"Counting"; }

  FileHandle* OpenForRead(const char16* path, bool shareWrite) override {
    opens.fetch_add(1);
    if (failOpens.load() > 0) {
      failOpens.fetch_sub(1);
      return nullptr;
    }
    FileHandle* inner = WrapperFileLayer::OpenForRead(path, shareWrite);
    return inner != nullptr ? new Handle(this, inner) : nullptr;
  }
  int64 FileByteCount(const char16* path) override {
    sizeQueries.fetch_add(1);
    while (holdSizeQueries.load()) std::this_thread::yield();
    if (failSize.load()) return -1;
    return WrapperFileLayer::FileByteCount(path);
  }

  std::atomic<int> opens{0};
  std::atomic<int> reads{0};
  std::atomic<int> sizeQueries{0};
  std::atomic<int64> lastReadBytes{0};
  // Failures to come: opens that many times; reads at failReadAt (a file offset) that many
  // times; every size query while failSize is set.
  std::atomic<int> failOpens{0};
  std::atomic<int64> failReadAt{-1};
  std::atomic<int> failReads{0};
  std::atomic<bool> failSize{false};
  // Size queries wait while it is set (on the thread that asks).
  std::atomic<bool> holdSizeQueries{false};
  // Reads wait while it is set (on the thread that reads); readsHeld counts those waiting.
  std::atomic<bool> holdReads{false};
  std::atomic<int> readsHeld{0};
  // Handles this layer made that are not deleted yet.
  std::atomic<int> liveHandles{0};

 private:
  class Handle final : public FileHandle {
   public:
    Handle(CountingFileLayer* layer, FileHandle* inner) : layer_(layer), inner_(inner) {
      layer_->liveHandles.fetch_add(1);
    }
    ~Handle() override {
      delete inner_;
      layer_->liveHandles.fetch_sub(1);
    }
    int64 Tell() override { return inner_->Tell(); }
    bool Seek(int64 position) override { return inner_->Seek(position); }
    bool SeekFromEnd(int64 offset) override { return inner_->SeekFromEnd(offset); }
    bool Read(void* destination, int64 bytes) override {
      layer_->reads.fetch_add(1);
      layer_->lastReadBytes.store(bytes);
      if (layer_->holdReads.load()) {
        layer_->readsHeld.fetch_add(1);
        while (layer_->holdReads.load()) std::this_thread::yield();
        layer_->readsHeld.fetch_sub(1);
      }
      if (layer_->failReads.load() > 0 && inner_->Tell() == layer_->failReadAt.load()) {
        layer_->failReads.fetch_sub(1);
        return false;
      }
      return inner_->Read(destination, bytes);
    }
    bool Write(const void* source, int64 bytes) override { return inner_->Write(source, bytes); }
    bool Flush(bool fullFlush) override { return inner_->Flush(fullFlush); }
    bool Resize(int64 newSize) override { return inner_->Resize(newSize); }
    int64 Size() override { return inner_->Size(); }

   private:
    CountingFileLayer* layer_;
    FileHandle* inner_;
  };
};

}  // namespace keel

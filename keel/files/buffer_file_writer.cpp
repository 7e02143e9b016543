#include "keel/files/buffer_file_writer.h"

#include <new>

#include "keel/files/file_service.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

// A save as work for the pool. Both ends save: a pool that stops before the work runs hands
// it back through Abandon, and the bytes must not be lost then either.
class BufferSaveWork final : public QueuedWork {
 public:
  explicit BufferSaveWork(BufferSaveRequest&& request) : request_(std::move(request)) {}

  void DoWork() override { SaveAndDelete(); }
  void Abandon() override { SaveAndDelete(); }
  void SaveAndDelete() {
    SaveBufferNow(request_);
    delete this;
  }

 private:
  ~BufferSaveWork() = default;

  BufferSaveRequest request_;
};

}  // namespace

bool SaveBufferNow(const BufferSaveRequest& request) {
  if (request.path.IsEmpty()) return false;
  SerialStream* stream = FileService::Get()->OpenWriter(request.path.Chars(), request.flags);
  if (stream == nullptr) return false;
  if (request.bytes.Count() > 0) {
    stream->Serialize(const_cast<uint8*>(request.bytes.Data()), request.bytes.Count());
  }
  const bool saved = stream->Close();
  delete stream;
  return saved;
}

BufferFileWriter::BufferFileWriter(const WideString& path, WriteFlags flags)
    : MemoryWriterStream(bytes), path_(path), flags_(flags) {}

BufferFileWriter::~BufferFileWriter() { HandOver(); }

bool BufferFileWriter::Close() {
  HandOver();
  return !HasError();
}

void BufferFileWriter::HandOver() {
  if (handedOver_) return;
  handedOver_ = true;
  BufferSaveRequest request;
  request.bytes = std::move(bytes);
  request.path = path_;
  request.flags = flags_;
  // The pool's queue lock publishes the request's fields to the thread that runs it, so no
  // fence of its own is needed here.
  auto* work = new BufferSaveWork(std::move(request));
  if (ThreadPool* pool = GlobalThreadPool()) {
    pool->AddQueuedWork(work);
  } else {
    work->SaveAndDelete();
  }
}

}  // namespace keel

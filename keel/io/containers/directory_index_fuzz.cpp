// Fuzz target of the directory index of indexed containers: any bytes, plain or encrypted,
// load or fail cleanly, every walk over a loaded index stays inside its arrays, and a loaded
// index is one tree from the root that saves and loads again to the same walk.
#include <cstddef>
#include <cstdint>

#include "keel/io/containers/directory_index.h"
#include "keel/strings/memory_stream.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Visits every directory and file reachable from the root, each step bounded by the entry
// counts so that a cycle cannot hang the walk; returns how many entries were seen.
int64 Walk(const DirectoryIndex& index) {
  if (index.directories.Count() == 0) return 0;
  const int64 limit = 2 * (int64(index.directories.Count()) + index.files.Count()) + 1;
  int64 seen = 0;
  int64 steps = 0;
  GrowableArray<int32> pending;
  pending.Add(0);
  while (pending.Count() > 0 && ++steps <= limit) {
    const int32 directory = pending[pending.Count() - 1];
    pending.RemoveAt(pending.Count() - 1);
    ++seen;
    index.GetDirectoryName(directory);
    for (int32 file = index.GetFirstFile(directory); file != -1 && ++steps <= limit; file = index.GetNextFile(file)) {
      index.GetFileName(file);
      index.GetFileUserData(file);
      ++seen;
    }
    for (int32 child = index.GetFirstChild(directory); child != -1 && ++steps <= limit;
         child = index.GetNextDirectory(child)) {
      pending.Add(child);
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const uint8 kKeyBytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const AesKey key = (data[0] & 1) != 0 ? AesKey::FromBytes(kKeyBytes) : AesKey();
  GrowableArray<uint8> bytes;
  bytes.CopyFrom(data + 1, int32(size - 1), 0);

  DirectoryIndex index;
  OperationStatus status;
  ReadDirectoryIndex(&index, &status, bytes, key);
  if (!status.IsSuccess()) {
    Require(index.directories.Count() == 0 && index.files.Count() == 0);
    return 0;
  }
  const int64 seen = Walk(index);
  Require(seen == int64(index.directories.Count()) + index.files.Count());

  GrowableArray<uint8> saved;
  MemoryWriterStream writer(saved);
  index.Serialize(writer);
  DirectoryIndex again;
  MemoryReaderStream reader(saved);
  again.Serialize(reader);
  Require(!reader.HasError() && Walk(again) == seen);
  return 0;
}

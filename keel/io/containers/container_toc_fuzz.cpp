// Fuzz target of container tables: any bytes as a table of contents (beside a small data
// file) are read, checked, opened and their chunks read without reading or writing outside
// the buffers, and damage is a status.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_registry.h"

namespace {

// Paths carry the process id, so fuzz processes running side by side do not overwrite each other's
// files.
std::string Base() {
  static const std::string base = "/tmp/keel-toc-fuzz-" + std::to_string(getpid());
  return base;
}

// A file that cannot be created traps, since the run would otherwise go on with whatever an
// earlier input left on disk. Empty input still gives an empty file: opening truncates it and only
// the write is skipped.
void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size > (1u << 20)) return 0;
  static ScopedLogLevelOverride quietIo(&ContainerIoLog, kLogLevelNone);
  static ScopedLogLevelOverride quietCompression(&CompressionLog, kLogLevelNone);
  static ScopedLogLevelOverride quietSystem(&SystemLog, kLogLevelNone);
  // The data file is the same for every input, so it is written once per process and only the
  // table changes between runs.
  static bool dataWritten = false;
  if (!dataWritten) {
    uint8_t pattern[8192];
    for (size_t i = 0; i < sizeof(pattern); ++i) pattern[i] = uint8_t(i * 31 + 7);
    WriteFile(Base() + ".kdat", pattern, sizeof(pattern));
    dataWritten = true;
  }
  WriteFile(Base() + ".ktoc", data, size);
  const WideString base(Base().c_str());

  ContainerReader reader;
  OperationStatus status;
  ContainerKeyMap keys;
  ContainerKeyId anyId;
  // The key is stored under a default-made key id, the same id whose words are passed to the mount
  // below.
  keys.Add(anyId, AesKey::FromBytes(reinterpret_cast<const uint8*>("0123456789abcdef0123456789abcdef")));
  reader.Open(&status, base, keys);
  if (status.IsSuccess()) {
    reader.EnumerateChunks(BoundFunction<bool(const ContainerEntryInfo&)>(
        [&reader](const ContainerEntryInfo& info) {
          // A chunk that fails to read is an accepted outcome, so its status is not looked at.
          StatusOrValue<SharedByteBufferRef> chunk;
          reader.ReadChunk(&chunk, info.id);
          return true;
        }));
  }
  ContainerRegistry registry;
  StatusOrValue<int64> mounted;
  registry.Mount(&mounted, MountArguments{base, 0}, anyId.words, AesKey());
  return 0;
}

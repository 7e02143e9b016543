// Fuzz target of the stand-alone container reader over a whole container: the input is a
// table of contents and a data file (a 4-byte little-endian table length, the table, then the
// data), and any such pair opens, enumerates, reads every chunk and walks its directory index
// without a fault, damage being a status.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/containers/container_reader.h"

namespace {

using namespace keel;

std::string Base() {
  static const std::string base = "/tmp/keel-container-fuzz-" + std::to_string(getpid());
  return base;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
  std::fclose(file);
}

// The key the seed generator encrypts with, so that encrypted seeds reach their blocks.
AesKey FuzzKey() {
  uint8 bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8>(5 + i * 7);
  return AesKey::FromBytes(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  static ScopedLogLevelOverride quietIo(&ContainerIoLog, kLogLevelNone);
  static ScopedLogLevelOverride quietCompression(&CompressionLog, kLogLevelNone);
  static ScopedLogLevelOverride quietSystem(&SystemLog, kLogLevelNone);
  const size_t tableSize = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  if (tableSize > size - 4) return 0;
  WriteFile(Base() + ".ktoc", data + 4, tableSize);
  WriteFile(Base() + ".kdat", data + 4 + tableSize, size - 4 - tableSize);

  ContainerKeyMap keys;
  ContainerKeyId keyId;
  keyId.words[0] = 0xABCD;
  keys.Add(keyId, FuzzKey());
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, WideString(Base().c_str()), keys);
  if (!status.IsSuccess()) return 0;
  reader.EnumerateChunks(BoundFunction<bool(const ContainerEntryInfo&)>([&reader](const ContainerEntryInfo& info) {
    StatusOrValue<SharedByteBufferRef> chunk;
    reader.ReadChunk(&chunk, info.id);
    return true;
  }));
  const DirectoryIndex& index = reader.GetDirectoryIndex();
  if (index.directories.Count() > 0) {
    int32 files = 0;
    for (int32 file = index.GetFirstFile(0); file != -1 && files <= index.files.Count(); file = index.GetNextFile(file)) {
      index.GetFileName(file);
      ++files;
    }
  }
  return 0;
}

// Fuzz target of damaged containers: the input picks one of the containers the library writes
// (stored; zlib; zlib with AES and a directory index; zlib and signed) and edits it, and every
// entry read whole through the stand-alone reader and through the read service either fails
// or delivers exactly the bytes written. Input: one byte choosing the layout, then edits of
// four bytes each: a 24-bit little-endian position in the table and data file taken as one,
// and a byte to XOR there, 0 cutting that file at the position instead.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/read/container_damage_testing.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/platform/scratch_directory_testing.h"

namespace {

using namespace keel;

struct Written {
  std::string table;
  std::string data;
};

// The containers, written once into a directory of this process's own.
struct Samples {
  Samples() {
    // Small file blocks, so that compression blocks straddle them and are put together; a
    // small buffer pool, since every input starts a read service of its own.
    readBlockKilobytes = 1;
    blockBufferPoolMegabytes = 1;
    for (const DamageLayout& layout : DamageLayouts()) {
      const std::string name = "l" + std::to_string(layouts.size());
      const std::u16string base = scratch.Wide(name);
      if (!WriteDamageContainer(WideString(base.c_str()), layout, entries).IsSuccess()) __builtin_trap();
      layouts.push_back(Written{scratch.Read(name + ".ktoc"), scratch.Read(name + ".kdat")});
    }
  }

  ScratchDirectory scratch;
  std::vector<TestEntry> entries = DamageEntries();
  std::vector<Written> layouts;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) __builtin_trap();
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4 * 256 + 1) return 0;
  static ScopedLogLevelOverride quietIo(&ContainerIoLog, kLogLevelNone);
  static ScopedLogLevelOverride quietCompression(&CompressionLog, kLogLevelNone);
  static ScopedLogLevelOverride quietSystem(&SystemLog, kLogLevelNone);
  static Samples samples;
  const Written& chosen = samples.layouts[data[0] % samples.layouts.size()];
  std::string table = chosen.table, bytes = chosen.data;
  for (size_t at = 1; at + 4 <= size; at += 4) {
    const size_t total = table.size() + bytes.size();
    if (total == 0) break;
    const size_t position = (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % total;
    const uint8_t change = data[at + 3];
    std::string& file = position < table.size() ? table : bytes;
    const size_t within = position < table.size() ? position : position - table.size();
    if (change == 0) {
      file.resize(within);
    } else {
      file[within] = static_cast<char>(file[within] ^ change);
    }
  }
  // New files for every input: rewriting one in place would truncate it first, which some
  // file systems answer by flushing it to disk.
  static uint64_t inputs = 0;
  const std::string name = "d" + std::to_string(inputs++);
  WriteFile(samples.scratch.Path(name + ".ktoc"), table);
  WriteFile(samples.scratch.Path(name + ".kdat"), bytes);
  const std::u16string base = samples.scratch.Wide(name);
  const DamageReadCounts alone = ReadEntriesAlone(WideString(base.c_str()), samples.entries);
  const DamageReadCounts mounted = ReadEntriesMounted(WideString(base.c_str()), samples.entries, false);
  unlink(samples.scratch.Path(name + ".ktoc").c_str());
  unlink(samples.scratch.Path(name + ".kdat").c_str());
  if (alone.wrongBytes != 0 || mounted.wrongBytes != 0) {
    std::fprintf(stderr, "a damaged container read as other bytes: alone %d, mounted %d\n", alone.wrongBytes,
                 mounted.wrongBytes);
    __builtin_trap();
  }
  return 0;
}

/*
 * Lists the process's modules by passing a callback to dl_iterate_phdr, which calls it once for
 * each module. The callback takes the name, the load address and the build id from the program
 * headers already in memory, and appends one entry to the caller's array.
 */
#include "keel/platform/loaded_modules.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "keel/base/text_conversion.h"

namespace keel {
namespace {

WideString FromUtf8(const char* text) {
  char16 units[1024];
  char16* cursor = units;
  // At most 1023 bytes are converted, so a longer path is cut. UTF-8 never needs more UTF-16 units
  // than it has bytes, so units cannot overflow.
  const int32 length = static_cast<int32>(strnlen(text, 1023));
  Utf8ToUtf16(&cursor, 1023, reinterpret_cast<const uint8*>(text), length);
  return WideString(units, static_cast<int32>(cursor - units));
}

// The build id's first 8 bytes from the module's note segments; notes are walked within the
// segment's bounds only.
uint64 BuildIdPrefix(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* cursor = reinterpret_cast<const uint8*>(info->dlpi_addr + header.p_vaddr);
    uint64 left = header.p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) note;
      std::memcpy(&note, cursor, sizeof(note));
      // Name and description are each padded to 4 bytes: a 5-byte name takes 8. The 64-bit
      // constants keep a size near the 32-bit limit from wrapping to a small one and passing the
      // bounds check below.
      const uint64 nameBytes = (note.n_namesz + 3ull) & ~3ull;
      const uint64 descBytes = (note.n_descsz + 3ull) & ~3ull;
      const uint64 total = sizeof(note) + nameBytes + descBytes;
      if (total > left) break;
      // The name size of 4 counts the terminating zero of "GNU".
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(cursor + sizeof(note), "GNU", 4) == 0) {
        // A build id shorter than 8 bytes leaves the rest of the prefix zero.
        uint8 bytes[8] = {};
        std::memcpy(bytes, cursor + sizeof(note) + nameBytes,
                    note.n_descsz < 8 ? note.n_descsz : 8);
        uint64 prefix = 0;
        std::memcpy(&prefix, bytes, 8);
        return prefix;
      }
      cursor += total;
      left -= total;
    }
  }
  return 0;
}

int AddModule(dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<GrowableArray<LoadedModule>*>(data);
  LoadedModule module;
  // The loader gives the main program an empty name, so its path is read from /proc instead. That
  // is done only while out is empty; a later nameless module gets no path.
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) {
    module.name = FromUtf8(info->dlpi_name);
  } else if (out->Count() == 0) {
    char path[4096];
    // readlink does not terminate the text, so one byte is kept back for the zero.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length > 0) {
      path[length] = 0;
      module.name = FromUtf8(path);
    }
  }
  module.loadAddress = info->dlpi_addr;
  // dlpi_addr is only the offset added to the file's addresses. With an offset of 0 and a first
  // segment at 0x400000, the module is reported at 0x400000.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      module.loadAddress = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
      break;
    }
  }
  module.buildIdPrefix = BuildIdPrefix(info);
  out->Add(std::move(module));
  // A nonzero result would end the iteration.
  return 0;
}

}  // namespace

void ListLoadedModules(GrowableArray<LoadedModule>* out) { dl_iterate_phdr(&AddModule, out); }

}  // namespace keel

/*
 * Turns addresses into modules, functions and lines. MapAddressesToModules asks the loader for the
 * current modules through AddLoadedModule and gives each address a module and an offset.
 * ModuleSymbolTable::Lookup works from a table instead, taking an address and a base and copying
 * names into fixed 8-bit fields. StackFrameToText only joins parts that are already known. The
 * first match wins in both searches, so the order of entries matters.
 */
#include "keel/platform/module_symbols.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/internal/file_name_part.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

constexpr const char16* kUnknownModule = u"[unknown module]";
constexpr const char16* kFunctionSeparator = u"!";
constexpr const char16* kFileAndLineFormat = u" [%s:%d]";

// The 8-bit form of a UTF-16 text ('?' outside ASCII), cut to the field and terminated.
template <size_t N>
void CopyNarrow(char (&field)[N], const WideString& text) {
  const NarrowConversionBuffer narrow(text.Chars());
  // One place is kept for the terminator: a text of 1100 characters in a field of 1024 keeps 1023.
  const size_t length = std::min(static_cast<size_t>(narrow.Length()), N - 1);
  std::memcpy(field, narrow.Data(), length);
  field[length] = '\0';
  field[N - 1] = '\0';
}

const WideString& NameAt(const GrowableArray<WideString>& names, int32 index) {
  KEEL_CHECKF(index >= 0 && index < names.Count(), "symbol name index %d of %d", index,
              names.Count());
  return names[index];
}

// Whether offset lies in [start, start + size], without overflow.
bool Holds(uint64 start, uint64 size, uint64 offset) {
  // Subtracting after the first test avoids start + size, which could wrap. With start 0x100 and
  // size 0x80, offset 0x180 is held and 0x181 is not.
  return offset >= start && offset - start <= size;
}

struct LoadedModule {
  WideString name;
  // The lowest mapped address, which is the load address plus the lowest segment's own address.
  uint64 base;
  uint64 size;
};

// The main program's file name: the loader reports it with an empty name.
WideString ProgramFileName() {
  char path[4096];
  // readlink writes no terminator, so one byte is held back for it.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return WideString();
  path[length] = '\0';
  return WideString(FileNamePart(path));
}

// Called by dl_iterate_phdr once per loaded object; returning 0 keeps the iteration going.
int AddLoadedModule(dl_phdr_info* info, size_t, void* data) {
  auto* modules = static_cast<GrowableArray<LoadedModule>*>(data);
  // Starts as an inverted range that the first loadable segment replaces. Segments at 0 of size
  // 0x1000 and at 0x2000 of size 0x800 give 0 to 0x2800, with the gap counted as the module's.
  uint64 low = ~uint64{0};
  uint64 high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    low = std::min<uint64>(low, header.p_vaddr);
    high = std::max<uint64>(high, header.p_vaddr + header.p_memsz);
  }
  // True when there was no loadable segment, so such an object is left out.
  if (high <= low) return 0;
  const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  LoadedModule module;
  module.name = path[0] != '\0' ? WideString(FileNamePart(path)) : ProgramFileName();
  module.base = info->dlpi_addr + low;
  module.size = high - low;
  modules->Add(module);
  return 0;
}

}  // namespace

bool ModuleSymbolTable::Lookup(uint64 programCounter, uint64 moduleBase, WideString name,
                               FrameSymbolRecord* out) const {
  if (StringCompareNoCase(moduleName.Chars(), name.Chars()) != 0) return false;
  // An address below the base wraps to a huge offset, which lies beyond any ordinary function
  // entry.
  const uint64 offset = programCounter - moduleBase;
  for (const FunctionEntry& function : functions) {
    // Since ends are included, an offset shared by two adjoining functions goes to the one listed
    // first.
    if (!Holds(function.start, function.size, offset)) continue;
    CopyNarrow(out->modulePath, modulePath);
    CopyNarrow(out->functionName, NameAt(names, function.nameIndex));
    out->functionOffset = function.start;
    out->programCounter = programCounter;
    // Set before the search, because a function without a matching line range still counts as
    // found.
    out->line = -1;
    for (const LineEntry& line : function.lines) {
      if (!Holds(line.start, line.size, offset)) continue;
      CopyNarrow(out->sourceFile, NameAt(names, line.fileIndex));
      out->line = line.line;
      break;
    }
    return true;
  }
  return false;
}

void MapAddressesToModules(const uint64* addresses, int32 count,
                           GrowableArray<AddressInModule>& out) {
  GrowableArray<LoadedModule> modules;
  // Read afresh on every call, so modules loaded or unloaded in between are accounted for.
  dl_iterate_phdr(&AddLoadedModule, &modules);
  out.Clear();
  if (addresses == nullptr || count <= 0) return;
  out.ReserveAtLeast(count);
  for (int32 i = 0; i < count; ++i) {
    const uint64 address = addresses[i];
    AddressInModule element{WideString(kUnknownModule), 0, address};
    for (const LoadedModule& module : modules) {
      // Here the end is excluded, unlike in Holds: the address just past a module is not part of
      // it.
      if (address >= module.base && address - module.base < module.size) {
        element = AddressInModule{module.name, module.base, address - module.base};
        break;
      }
    }
    out.Add(element);
  }
}

bool StackFrameToText(const StackFrameInfo& frame, WideString& out) {
  out = FileNamePart(frame.module.Chars());
  const bool functionKnown = !frame.function.IsEmpty();
  if (functionKnown) {
    out.AppendFormatted(u"%s%s", kFunctionSeparator, frame.function);
  }
  if (!frame.file.IsEmpty() && frame.line != 0) {
    out.AppendFormatted(kFileAndLineFormat, frame.file, frame.line);
  }
  return functionKnown;
}

}  // namespace keel

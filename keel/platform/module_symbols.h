// Symbols in UTF-16 form: the symbol tables the library keeps for modules, the mapping of
// addresses to the modules loaded in the process, and the text of one frame given in parts.
#pragma once

#include "keel/base/stack_trace.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A module's functions with their line ranges; offsets are relative to the module's base.
struct ModuleSymbolTable {
  struct LineEntry {
    int32 line;
    uint64 start;
    uint64 size;
    int32 fileIndex;  // into names
  };
  struct FunctionEntry {
    uint64 start;
    uint64 size;
    int32 nameIndex;  // into names
    GrowableArray<LineEntry> lines;
  };

  WideString moduleName;  // what the table is selected by
  WideString modulePath;
  GrowableArray<FunctionEntry> functions;
  GrowableArray<WideString> names;  // function and source file names

  // When moduleName equals this table's (ignoring case) and a function entry holds
  // programCounter - moduleBase (both ends included; the first such entry wins), fills out
  // (texts in 8-bit form, '?' outside ASCII; line -1 unless a line entry holds the address)
  // and returns true. out is not cleared first. A name index outside names is a checked error.
  bool Lookup(uint64 programCounter, uint64 moduleBase, WideString moduleName,
              FrameSymbolRecord* out) const;
};

// Where an address lies: its module's file name, the module's base and the offset from it;
// "[unknown module]", 0 and the address itself when no loaded module holds it.
struct AddressInModule {
  WideString moduleName;
  uint64 moduleBase;
  uint64 offset;
};

// Replaces out with one element per address, in order, from the modules loaded in this
// process now.
void MapAddressesToModules(const uint64* addresses, int32 count,
                           GrowableArray<AddressInModule>& out);

// One frame in UTF-16 parts.
struct StackFrameInfo {
  WideString module;
  WideString function;
  WideString file;
  int32 line = 0;
};

// Replaces out with "module!function [file:line]": the module's file name, the function when
// known, file and line when both are. Returns whether the function is known.
bool StackFrameToText(const StackFrameInfo& frame, WideString& out);

}  // namespace keel

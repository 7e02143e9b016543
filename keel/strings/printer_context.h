// PrinterContext: text written line by line at an indent level by the printers of described
// values; PrintArray prints an array of described elements into it.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/self_relative_storage.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The text grows by what printers write; NewLine starts a line indented by kIndentUnits spaces
// a level. Used by one thread at a time.
class PrinterContext {
 public:
  static constexpr int32 kIndentUnits = 2;

  // printf-style text (the conventions of keel/base/wide_format.h), on the current line.
  template <class... Args>
  void Print(const char16* format, const Args&... args) {
    text_.AppendFormatted(format, args...);
  }
  void NewLine();
  void Indent() { ++indentLevel_; }
  // Below level 0 is a checked error.
  void Unindent();
  int32 IndentLevel() const { return indentLevel_; }
  const WideString& Text() const { return text_; }

 private:
  WideString text_;
  int32 indentLevel_ = 0;
};

struct ElementDescription;

// Prints one element (at element) into context; userData is the caller's, passed through.
using ElementPrinter = void (*)(const void* element, const ElementDescription& description,
                                uint64 userData, PrinterContext& context);

// What a printer knows of one element type: its name, the distance in bytes from one element
// of an array to the next, and how to print one.
struct ElementDescription {
  const char16* name;
  uint64 stride;
  ElementPrinter print;
};

// Prints "<name>[<count>]", then one level deeper a line "[i]: " for each element followed by
// what the description prints for it (at base + i * stride; base may be self-relative). A
// negative count, a missing printer, or elements without a block are checked errors.
void PrintArray(const SelfRelativeStorage& base, const ElementDescription& description,
                int32 count, uint64 userData, PrinterContext& context);

}  // namespace keel

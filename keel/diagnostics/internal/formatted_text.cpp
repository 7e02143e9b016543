/*
 * Formats into the object's own buffer first and runs the same formatter a second time, into a
 * heap block, only when the reported length does not fit.
 */
#include "keel/diagnostics/internal/formatted_text.h"

#include <atomic>
#include <cstdlib>

#include "keel/base/wide_format.h"

namespace keel {
namespace {

std::atomic<uint64> g_heapBlocks{0};

}  // namespace

FormattedText::FormattedText(const char16* format, va_list args) {
  Fill([&](char16* buffer, int32 capacity) { return WideFormatV(buffer, capacity, format, args); });
}

FormattedText::FormattedText(const char16* format, const FormatArg* args, int32 argCount) {
  Fill([&](char16* buffer, int32 capacity) { return WideFormatPacked(buffer, capacity, format, args, argCount); });
}

template <class Formatter>
void FormattedText::Fill(const Formatter& formatInto) {
  const int32 length = formatInto(stack_, kStackUnits);
  if (length < 0) {
    text_ = kFormatErrorText;
    return;
  }
  // The length leaves out the terminator: 511 units still fit the 512-unit buffer, while 512 need
  // a block of 513.
  if (length < kStackUnits) {
    text_ = stack_;
    return;
  }
  // From a length of 1048576 on, the block stays at 1048576 units and the text is cut to 1048575.
  const int32 units = length < kMaxUnits ? length + 1 : kMaxUnits;
  // The C runtime heap, not the library's allocators: their out-of-memory report logs here.
  heap_ = static_cast<char16*>(std::malloc(static_cast<uint64>(units) * sizeof(char16)));
  if (heap_ == nullptr) return;
  g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
  text_ = formatInto(heap_, units) < 0 ? kFormatErrorText : heap_;
}

FormattedText::~FormattedText() { std::free(heap_); }

uint64 FormattedTextHeapBlockCount() { return g_heapBlocks.load(std::memory_order_relaxed); }

}  // namespace keel

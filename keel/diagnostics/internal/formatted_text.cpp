#include "keel/diagnostics/internal/formatted_text.h"

#include <atomic>
#include <cstdlib>

#include "keel/base/wide_format.h"

namespace keel {
namespace {

std::atomic<uint64> g_heapBlocks{0};

}  // namespace

FormattedText::FormattedText(const char16* format, va_list args) {
  const int32 length = WideFormatV(stack_, kStackUnits, format, args);
  if (length < 0) {
    text_ = kFormatErrorText;
    return;
  }
  if (length < kStackUnits) {
    text_ = stack_;
    return;
  }
  const int32 units = length < kMaxUnits ? length + 1 : kMaxUnits;
  // The C runtime heap, not the library's allocators: their out-of-memory report logs here.
  heap_ = static_cast<char16*>(std::malloc(static_cast<uint64>(units) * sizeof(char16)));
  if (heap_ == nullptr) return;
  g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
  text_ = WideFormatV(heap_, units, format, args) < 0 ? kFormatErrorText : heap_;
}

FormattedText::~FormattedText() { std::free(heap_); }

uint64 FormattedTextHeapBlockCount() { return g_heapBlocks.load(std::memory_order_relaxed); }

}  // namespace keel

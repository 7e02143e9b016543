#include "keel/base/debug_output.h"

#include <atomic>
#include <cstdlib>

#include "keel/base/debugger.h"
#include "keel/base/standard_error.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"

namespace keel {
namespace {

constexpr int32 kStackUnits = 512;

// Standard error while a debugger is attached, in UTF-8 and in pieces through a small stack
// buffer, so that nothing is allocated.
void WriteToAttachedDebugger(const char16* text) {
  if (!IsDebuggerPresent()) return;
  const int32 length = static_cast<int32>(TextLengthBounded(text, 0x7FFFFFFF));
  constexpr int32 kChunkUnits = 256;
  char8 bytes[kChunkUnits * 3 + 4];
  for (int32 done = 0; done < length;) {
    int32 count = length - done < kChunkUnits ? length - done : kChunkUnits;
    // Keep a surrogate pair together.
    if (count == kChunkUnits && text[done + count - 1] >= 0xD800 &&
        text[done + count - 1] <= 0xDBFF) {
      --count;
    }
    char8* cursor = bytes;
    Utf16ToUtf8(&cursor, static_cast<int32>(sizeof(bytes)), text + done, count);
    WriteStandardError(bytes, static_cast<uint64>(cursor - bytes));
    done += count;
  }
}

std::atomic<DebugOutputSink> g_sink{nullptr};

}  // namespace

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}

void DebugOutputText(const char16* text) {
  if (text == nullptr) return;
  const DebugOutputSink sink = g_sink.load(std::memory_order_acquire);
  (sink != nullptr ? sink : &WriteToAttachedDebugger)(text);
}

void DebugOutputFormattedPacked(const char16* format, const FormatArg* args, int32 argCount) {
  char16 stackBuffer[kStackUnits];
  const int32 length = WideFormatPacked(stackBuffer, kStackUnits, format, args, argCount);
  if (length < 0 || length == 0x7FFFFFFF) return;
  if (length < kStackUnits) {
    DebugOutputText(stackBuffer);
    return;
  }
  // The formatter reported the length it needs, so one exactly sized block is enough.
  const int32 units = length + 1;
  char16* block = static_cast<char16*>(std::malloc(static_cast<size_t>(units) * sizeof(char16)));
  if (block == nullptr) return;
  if (WideFormatPacked(block, units, format, args, argCount) == length) DebugOutputText(block);
  std::free(block);
}

}  // namespace keel

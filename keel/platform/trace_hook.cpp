/*
 * Passes begin, end and naming calls on to the hook held in one atomic pointer, and does nothing
 * while that is null. Each forwarding function loads the pointer once, so the hook it tested is
 * the one it calls.
 */
#include "keel/platform/trace_hook.h"

#include <atomic>

#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::atomic<TraceHook*> g_traceHook{nullptr};

}  // namespace

TraceHook* TraceHookGet() { return g_traceHook.load(std::memory_order_acquire); }

TraceHook* SetTraceHook(TraceHook* hook) {
  return g_traceHook.exchange(hook, std::memory_order_acq_rel);
}

void TraceHookBeginEvent(const char16* name) {
  if (TraceHook* hook = TraceHookGet()) hook->BeginEvent(name);
}

void TraceHookBeginEventNarrow(const char8* name) {
  TraceHook* hook = TraceHookGet();
  if (hook == nullptr) return;
  if (name == nullptr) name = "";
  // Names are short: they are widened on the stack unless they are long.
  constexpr int32 kStackUnits = 128;
  char16 units[kStackUnits];
  int32 length = 0;
  while (length < kStackUnits && name[length] != 0) {
    const auto byte = static_cast<uint8>(name[length]);
    units[length] = byte < 0x80 ? char16(byte) : u'?';
    ++length;
  }
  // There is room only if the loop stopped at the name's end: 127 characters and the zero fill the
  // 128 units, while a name of 128 or more is converted again in full below.
  if (length < kStackUnits) {
    units[length] = 0;
    hook->BeginEvent(units);
    return;
  }
  const WideString wide(name);
  hook->BeginEvent(wide.Chars());
}

void TraceHookEndEvent() {
  if (TraceHook* hook = TraceHookGet()) hook->EndEvent();
}

bool TraceHookNameThread(const char16* name) {
  TraceHook* hook = TraceHookGet();
  if (hook == nullptr) return false;
  hook->NameThread(name);
  return true;
}

}  // namespace keel

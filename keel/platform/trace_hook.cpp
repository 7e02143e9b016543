#include "keel/platform/trace_hook.h"

#include <atomic>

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

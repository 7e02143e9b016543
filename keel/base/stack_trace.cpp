#include "keel/base/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#if defined(KEEL_HAVE_LIBDW)
#include <elfutils/libdwfl.h>
#endif

#include "keel/base/fork_safe_locks.h"
#include "keel/base/internal/large_stack_call.h"
#include "keel/base/internal/trace_frames.h"

namespace keel {
namespace {

void CopyText(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length >= capacity) length = capacity - 1;
  if (length > 0) std::memcpy(out, text, length);
  out[length] = '\0';
}

// The demangled form of a symbol name when it has one, else the name itself.
void CopyFunctionName(char* out, size_t capacity, const char* name) {
  int status = -1;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  CopyText(out, capacity, status == 0 ? demangled : name);
  std::free(demangled);
}

#if defined(KEEL_HAVE_LIBDW)
// One libdw session for the process, guarded by a mutex; it is rebuilt when an address lies
// in no module it knows (a module loaded since).
pthread_mutex_t g_dwfl_mutex = PTHREAD_MUTEX_INITIALIZER;
Dwfl* g_dwfl = nullptr;
char* g_debuginfo_path = nullptr;
const Dwfl_Callbacks g_callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                    nullptr, &g_debuginfo_path};

// Fork waits for a lookup in progress, so that the child gets a whole session and a free lock
// (a copy held by a thread it does not have would stop its first report for good). A lookup
// takes no other lock of the library, and pools report with theirs held: it ranks after them.
struct DwflForkLocks final : ForkSafeLocks {
  constexpr DwflForkLocks() : ForkSafeLocks(2) {}
  void LockForFork() override { pthread_mutex_lock(&g_dwfl_mutex); }
  void UnlockInParent() override { pthread_mutex_unlock(&g_dwfl_mutex); }
  // The child's one thread is the one that took the mutex for fork, and a default mutex may be
  // left by it there; a fresh copy instead would leave the thread sanitizer sure it is held.
  void ResetInChild() override { pthread_mutex_unlock(&g_dwfl_mutex); }
};
constinit DwflForkLocks g_dwflForkLocks;
__attribute__((constructor(101))) void RegisterDwflForkLocks() { RegisterForkSafeLocks(&g_dwflForkLocks); }

bool ReportModules() {
  if (g_dwfl == nullptr) g_dwfl = dwfl_begin(&g_callbacks);
  if (g_dwfl == nullptr) return false;
  dwfl_report_begin(g_dwfl);
  const int result = dwfl_linux_proc_report(g_dwfl, getpid());
  dwfl_report_end(g_dwfl, nullptr, nullptr);
  return result == 0;
}

// Fills file and line, and the function name when the dynamic symbol table had none (local
// functions are only in the full symbol table).
void LookupWithDebugInfo(uint64 address, FrameSymbolRecord* out) {
  pthread_mutex_lock(&g_dwfl_mutex);
  if (g_dwfl == nullptr) ReportModules();
  if (g_dwfl != nullptr) {
    Dwfl_Module* module = dwfl_addrmodule(g_dwfl, address);
    if (module == nullptr && ReportModules()) module = dwfl_addrmodule(g_dwfl, address);
    if (module != nullptr) {
      if (out->functionName[0] == '\0') {
        GElf_Off offset = 0;
        GElf_Sym symbol;
        const char* name = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr,
                                                nullptr, nullptr);
        if (name != nullptr) {
          CopyFunctionName(out->functionName, sizeof(out->functionName), name);
          Dwarf_Addr base = 0;
          dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
          out->functionOffset = address - offset - base;
        }
      }
      if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
        int lineNumber = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (file != nullptr) {
          CopyText(out->sourceFile, sizeof(out->sourceFile), file);
          out->line = lineNumber;
        }
      }
    }
  }
  pthread_mutex_unlock(&g_dwfl_mutex);
}
#endif

}  // namespace

__attribute__((noinline)) int32 CaptureCallStack(uint64* frames, int32 maxFrames, int32 skip) {
  if (maxFrames <= 0) return 0;
  std::memset(frames, 0, sizeof(uint64) * static_cast<size_t>(maxFrames));
  constexpr int32 kMaxDepth = 256;
  void* raw[kMaxDepth];
  const int32 depth = backtrace(raw, kMaxDepth);
  // Start at our caller's frame, found by our own return address: interposed unwinders (the
  // sanitizers wrap backtrace) may add frames of their own in front of it.
  void* const caller = __builtin_return_address(0);
  int32 first = 1;
  for (int32 i = 0; i < depth; ++i) {
    if (raw[i] == caller) {
      first = i;
      break;
    }
  }
  int32 written = 0;
  for (int32 i = first + skip; i < depth && written < maxFrames; ++i) {
    frames[written++] = reinterpret_cast<uint64>(raw[i]);
  }
  return written;
}

int32 CaptureCallStackWithHash(uint64* frames, int32 maxFrames, uint32* outHash) {
  const int32 count = CaptureCallStack(frames, maxFrames, 1);
  // FNV-1a over the addresses: cheap, and equal for equal sequences.
  uint32 hash = 2166136261u;
  for (int32 i = 0; i < count; ++i) {
    uint64 value = frames[i];
    for (int32 b = 0; b < 8; ++b) {
      hash = (hash ^ static_cast<uint32>(value & 0xFF)) * 16777619u;
      value >>= 8;
    }
  }
  if (outHash != nullptr) *outHash = hash;
  return count;
}

__attribute__((noinline)) int32 CaptureTraceFrames(uint64* frames, int32 count,
                                                  const void* context) {
  if (context == nullptr) {
    const int32 written = CaptureCallStack(frames, count, 0);
    asm volatile("" ::: "memory");  // no tail call: this frame is one of those skipped
    return written;
  }
  if (count <= 0) return 0;
  std::memset(frames, 0, sizeof(uint64) * static_cast<size_t>(count));
  // backtrace() unwinds through the signal frame, so the interrupted instruction is one of the
  // addresses it reports: the trace starts there.
  constexpr int32 kMaxDepth = 256;
  uint64 all[kMaxDepth];
  const int32 depth = CaptureCallStack(all, kMaxDepth, 0);
  const uint64 interrupted = static_cast<uint64>(
      static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  for (int32 i = 0; i < depth; ++i) {
    if (all[i] != interrupted) continue;
    int32 written = 0;
    while (written < count && i + written < depth) {
      frames[written] = all[i + written];
      ++written;
    }
    return written;
  }
  return 0;
}

bool LookupSymbol(uint64 programCounter, FrameSymbolRecord* out) {
  *out = FrameSymbolRecord{};
  out->programCounter = programCounter;
  Dl_info info;
  bool known = false;
  if (dladdr(reinterpret_cast<void*>(programCounter), &info) != 0) {
    if (info.dli_fname != nullptr) {
      CopyText(out->modulePath, sizeof(out->modulePath), info.dli_fname);
      known = true;
    }
    if (info.dli_sname != nullptr) {
      CopyFunctionName(out->functionName, sizeof(out->functionName), info.dli_sname);
      out->functionOffset =
          reinterpret_cast<uint64>(info.dli_saddr) - reinterpret_cast<uint64>(info.dli_fbase);
      known = true;
    }
  }
#if defined(KEEL_HAVE_LIBDW)
  // A return address points after the call; look up the call instruction's line. libdw needs
  // far more stack than a small thread has, so the lookup runs on the large stack; when no
  // helper can be made the record keeps what the loader knows.
  struct DebugLookup {
    uint64 address;
    FrameSymbolRecord* out;
  } lookup{programCounter > 0 ? programCounter - 1 : programCounter, out};
  CallOnLargeStack(
      [](void* context) {
        const auto* debug = static_cast<const DebugLookup*>(context);
        LookupWithDebugInfo(debug->address, debug->out);
      },
      &lookup);
  known = known || out->sourceFile[0] != '\0' || out->functionName[0] != '\0';
#endif
  return known;
}

void WarmUpStackCapture() {
  uint64 frames[4];
  CaptureCallStack(frames, 4);
  ReserveLargeStack();
}

}  // namespace keel

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "keel/base/check_testing.h"
#include "keel/base/sanitizer_build.h"
#include "keel/memory/heap_allocators.h"
#include "keel/memory/internal/allocator_slot.h"
#include "keel/memory/internal/process_allocator_slot.h"
#include "keel/memory/locked_allocator.h"
#include "keel/memory/memory_front_end.h"

// The address and thread sanitizers bring operators new and delete of their own, which come
// first in the process.
#if defined(KEEL_ADDRESS_SANITIZER) || defined(KEEL_THREAD_SANITIZER)
#define KEEL_TEST_SANITIZER_OPERATORS 1
#else
#define KEEL_TEST_SANITIZER_OPERATORS 0
#endif

namespace keel {
namespace {

using internal::GlobalAllocatorSlot;

// A base allocator over malloc that counts what reaches it. It rounds sizes up to 64, so a
// layer that answers sizes unchanged shows.
class CountingBase : public Allocator {
 public:
  void* Allocate(uint64 size, uint32) override {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
  }
  void* Reallocate(void* block, uint64 newSize, uint32) override {
    if (newSize == 0) {
      Free(block);
      return nullptr;
    }
    ++allocations;
    return std::realloc(block, newSize);
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    ++frees;
    std::free(block);
  }
  uint64 RoundedBlockSize(uint64 size, uint32) override { return (size + 63) & ~uint64{63}; }
  void OnThreadStart() override { ++threadStarts; }
  void OnTaskCompleted() override { ++tasksCompleted; }
  bool HandlesOwnLocking() override { return ownLocking; }

  bool ownLocking = true;
  std::atomic<int> allocations{0};
  std::atomic<int> frees{0};
  int threadStarts = 0;
  int tasksCompleted = 0;
};

// A proxy that only passes calls on.
class PassingProxy : public Allocator {
 public:
  explicit PassingProxy(Allocator* inner) : inner(inner) {}
  void* Allocate(uint64 size, uint32 alignment) override { return inner->Allocate(size, alignment); }
  void* TryAllocate(uint64 size, uint32 alignment) override {
    return inner->TryAllocate(size, alignment);
  }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    return inner->Reallocate(block, newSize, alignment);
  }
  void Free(void* block) override { inner->Free(block); }
  Allocator* const inner;
};

// Each test runs on a fresh slot of its own, as the process's slot was before its first use.
class GlobalAllocatorSlotTest : public ::testing::Test {
 protected:
  static Allocator* MakeBase() {
    ++basesMade;
    return current;
  }
  void SetUp() override {
    current = &base;
    basesMade = 0;
  }
  void TearDown() override {
    // Only the layers made on the C runtime heap above the test's own base.
    Allocator* layer = slot.Get();
    while (layer != nullptr && layer != &base) {
      Allocator* inner = nullptr;
      if (auto* locked = dynamic_cast<LockedAllocator*>(layer)) inner = locked->Inner();
      if (auto* proxy = dynamic_cast<PassingProxy*>(layer)) inner = proxy->inner;
      delete layer;
      layer = inner;
    }
  }

  static inline CountingBase* current = nullptr;
  static inline std::atomic<int> basesMade{0};
  CountingBase base;
  GlobalAllocatorSlot slot{&MakeBase};
};

TEST_F(GlobalAllocatorSlotTest, RoundedBlockSizeBeforeCreationIsTheSizeAndCreatesNothing) {
  EXPECT_EQ(slot.RoundedBlockSize(100, 0), 100u);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(basesMade, 0);
  EXPECT_EQ(slot.RoundedBlockSizeCreating(100, 0), 128u);
  EXPECT_EQ(slot.Get(), &base);
  EXPECT_EQ(slot.RoundedBlockSize(100, 0), 128u);
}

TEST_F(GlobalAllocatorSlotTest, FreeingNullCreatesOnlyThroughTheCreatingForm) {
  slot.Free(nullptr);
  EXPECT_EQ(slot.Get(), nullptr);
  slot.FreeCreating(nullptr);
  EXPECT_EQ(slot.Get(), &base);
  EXPECT_EQ(base.frees, 0);
}

TEST_F(GlobalAllocatorSlotTest, TaskCompletedBeforeCreationDoesNothing) {
  slot.OnTaskCompleted();
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(basesMade, 0);
  slot.OnThreadStart();  // creates
  slot.OnTaskCompleted();
  EXPECT_EQ(base.threadStarts, 1);
  EXPECT_EQ(base.tasksCompleted, 1);
}

TEST_F(GlobalAllocatorSlotTest, BlockSizeOfIsZeroWhenTheAllocatorCannotTell) {
  void* block = slot.Alloc(40, 0);
  EXPECT_EQ(slot.BlockSizeOf(block), 0u);
  slot.Free(block);
}

TEST_F(GlobalAllocatorSlotTest, ReallocOfNullAllocatesAndToZeroFrees) {
  void* block = slot.Realloc(nullptr, 24, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(base.allocations, 1);
  EXPECT_EQ(slot.Realloc(block, 0, 0), nullptr);
  EXPECT_EQ(base.frees, 1);
}

TEST_F(GlobalAllocatorSlotTest, SelfLockingBaseIsTheGlobalAllocatorItself) {
  base.ownLocking = true;
  EXPECT_EQ(slot.GetOrCreate(), &base);
  EXPECT_EQ(basesMade, 1);
}

TEST_F(GlobalAllocatorSlotTest, UnlockedBaseIsWrappedInALockedAllocator) {
  base.ownLocking = false;
  auto* locked = dynamic_cast<LockedAllocator*>(slot.GetOrCreate());
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->Inner(), &base);
  EXPECT_TRUE(locked->HandlesOwnLocking());
  EXPECT_EQ(slot.RoundedBlockSize(100, 0), 100u);
  slot.OnThreadStart();
  slot.OnTaskCompleted();
  EXPECT_EQ(base.threadStarts, 0);
  EXPECT_EQ(base.tasksCompleted, 0);
  void* block = slot.Alloc(10, 0);
  slot.Free(block);
  EXPECT_EQ(base.allocations, 1);
  EXPECT_EQ(base.frees, 1);
}

TEST_F(GlobalAllocatorSlotTest, ThreadsArrivingTogetherCreateOnce) {
  base.ownLocking = false;
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<void*> blocks(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      blocks[i] = slot.Alloc(32, 0);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(basesMade, 1);
  for (void* block : blocks) {
    EXPECT_NE(block, nullptr);
    slot.Free(block);
  }
  EXPECT_EQ(base.frees, kThreads);
}

// A base allocator that allocates through the slot while the slot makes it: the request meets a
// creation on its own thread. Creation runs on a thread of its own so that a wait can be told
// from an answer; the slot and the base outlive a thread that never returns.
TEST(GlobalAllocatorSlotReentryTest, ABaseThatAllocatesThroughTheSlotIsACheckedError) {
  static CountingBase base;
  static GlobalAllocatorSlot* reentrant = nullptr;
  reentrant = new GlobalAllocatorSlot([]() -> Allocator* {
    reentrant->Alloc(16, 0);
    return &base;
  });
  std::promise<std::string> answer;
  std::future<std::string> answered = answer.get_future();
  std::thread creator([&answer] {
    ScopedCheckThrows throws;
    try {
      reentrant->Create();
      answer.set_value("created");
    } catch (const CheckFailedError& error) {
      answer.set_value(error.what());
    }
  });
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    creator.detach();
    FAIL() << "creation waits for itself";
  }
  creator.join();
  EXPECT_NE(answered.get().find("allocates through the global allocator while it is being created"),
            std::string::npos);
  EXPECT_EQ(reentrant->Get(), nullptr);
  EXPECT_EQ(base.allocations, 0);
}

TEST_F(GlobalAllocatorSlotTest, ProxiesInstalledAtOnceAreAllKept) {
  slot.GetOrCreate();
  constexpr int kThreads = 8;
  constexpr int kEach = 32;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> rebuilt{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      for (int k = 0; k < kEach; ++k) {
        bool first = true;
        slot.InstallProxy([&](Allocator* inner) {
          if (!first) rebuilt.fetch_add(1);
          first = false;
          std::this_thread::yield();  // widens the window in which another thread swaps
          return new PassingProxy(inner);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<Allocator*> seen;
  Allocator* layer = slot.Get();
  while (auto* proxy = dynamic_cast<PassingProxy*>(layer)) {
    EXPECT_TRUE(seen.insert(proxy).second);
    layer = proxy->inner;
  }
  EXPECT_EQ(layer, &base);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  // Calls made through the outermost layer reach the base.
  void* block = slot.Alloc(8, 0);
  slot.Free(block);
  EXPECT_EQ(base.frees, 1);
  ::testing::Test::RecordProperty("rebuilt", rebuilt.load());
}

// The process's own global allocator: its base takes its own locks, so it is the outermost
// layer itself.
TEST(ProcessGlobalAllocatorTest, IsItsSelfLockingBase) {
  void* block = MemoryAlloc(10);
  Allocator* global = GetGlobalAllocator();
  ASSERT_NE(global, nullptr);
  EXPECT_TRUE(global->HandlesOwnLocking());
  EXPECT_GE(MemoryBlockSizeOf(block), 10u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
  block = MemoryRealloc(block, 300, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  EXPECT_GE(MemoryBlockSizeOf(block), 300u);
  MemoryFree(block);
  MemoryFree(nullptr);
}

// Records, per thread, what reaches the process's global allocator through one proxy that
// stays installed for the rest of the run.
class RecordingProxy : public PassingProxy {
 public:
  using PassingProxy::PassingProxy;
  void* Allocate(uint64 size, uint32 alignment) override {
    lastSize = size;
    lastAlignment = alignment;
    return PassingProxy::Allocate(size, alignment);
  }
  void* TryAllocate(uint64 size, uint32 alignment) override {
    lastSize = size;
    lastAlignment = alignment;
    return PassingProxy::TryAllocate(size, alignment);
  }
  void Free(void* block) override {
    lastFreed = block;
    PassingProxy::Free(block);
  }
  static inline thread_local uint64 lastSize = 0;
  static inline thread_local uint32 lastAlignment = 0;
  static inline thread_local void* lastFreed = nullptr;
};

void InstallRecordingProxyOnce() {
  static const bool installed = [] {
    MemoryFreeCreating(nullptr);
    internal::ProcessAllocatorSlot().InstallProxy(
        [](Allocator* inner) { return new RecordingProxy(inner); });
    return true;
  }();
  (void)installed;
}

// The operators as libkeel.so defines them, whichever definition the process uses.
template <typename Function>
Function* LibraryOperator(const char* mangledName) {
  // Found by one of its own functions: its file name carries the SONAME version, and under a
  // sanitizer dlopen searches from the sanitizer's runtime, which knows no path to the library.
  Dl_info own{};
  const bool located = dladdr(reinterpret_cast<void*>(&MemoryAlloc), &own) != 0;
  EXPECT_TRUE(located);
  void* library = located ? dlopen(own.dli_fname, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  EXPECT_NE(library, nullptr);
  void* symbol = library != nullptr ? dlsym(library, mangledName) : nullptr;
  EXPECT_NE(symbol, nullptr) << mangledName;
  if (library != nullptr) dlclose(library);
  return reinterpret_cast<Function*>(symbol);
}

using NewFunction = void*(std::size_t);
using NewAlignedFunction = void*(std::size_t, std::align_val_t);
using NewNothrowFunction = void*(std::size_t, const std::nothrow_t&);
using DeleteFunction = void(void*);
using DeleteSizedFunction = void(void*, std::size_t);

TEST(GlobalOperatorsTest, LibraryOperatorsServeTheWholeProcess) {
#if KEEL_TEST_SANITIZER_OPERATORS
  GTEST_SKIP() << "the sanitizer's own operators come first in the process";
#endif
  for (const char* name : {"_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZnwmSt11align_val_t"}) {
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), LibraryOperator<void>(name)) << name;
  }
}

TEST(GlobalOperatorsTest, AllocationOperatorsReachTheGlobalAllocator) {
  InstallRecordingProxyOnce();
  struct Case {
    const char* newName;
    const char* deleteName;
    uint32 expectedAlignment;
  };
  const Case cases[] = {
      {"_Znwm", "_ZdlPv", 0},
      {"_Znam", "_ZdaPv", 0},
      {"_ZnwmRKSt9nothrow_t", "_ZdlPvRKSt9nothrow_t", 0},
      {"_ZnwmSt11align_val_t", "_ZdlPvSt11align_val_t", 64},
  };
  for (const Case& c : cases) {
    void* block = nullptr;
    if (c.expectedAlignment != 0) {
      block = LibraryOperator<NewAlignedFunction>(c.newName)(48, std::align_val_t{64});
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
      LibraryOperator<void(void*, std::align_val_t)>(c.deleteName)(block, std::align_val_t{64});
    } else if (std::string(c.newName).find("nothrow") != std::string::npos) {
      block = LibraryOperator<NewNothrowFunction>(c.newName)(48, std::nothrow);
      LibraryOperator<void(void*, const std::nothrow_t&)>(c.deleteName)(block, std::nothrow);
    } else {
      block = LibraryOperator<NewFunction>(c.newName)(48);
      LibraryOperator<DeleteFunction>(c.deleteName)(block);
    }
    EXPECT_EQ(RecordingProxy::lastSize, 48u) << c.newName;
    EXPECT_EQ(RecordingProxy::lastAlignment, c.expectedAlignment) << c.newName;
    EXPECT_EQ(RecordingProxy::lastFreed, block) << c.deleteName;
  }
}

TEST(GlobalOperatorsTest, SizedDeleteIgnoresAWrongSize) {
  InstallRecordingProxyOnce();
  void* block = LibraryOperator<NewFunction>("_Znwm")(100);
  LibraryOperator<DeleteSizedFunction>("_ZdlPvm")(block, 3);
  EXPECT_EQ(RecordingProxy::lastFreed, block);
  void* array = LibraryOperator<NewFunction>("_Znam")(40);
  LibraryOperator<DeleteSizedFunction>("_ZdaPvm")(array, 4000);
  EXPECT_EQ(RecordingProxy::lastFreed, array);
}

// The forms of operator new as libkeel.so defines them, each called with a size and an
// alignment (0: a form without one).
struct NewForm {
  const char* name;
  bool aligned;
  bool nothrow;
};
constexpr NewForm kNewForms[] = {
    {"_Znwm", false, false},
    {"_Znam", false, false},
    {"_ZnwmSt11align_val_t", true, false},
    {"_ZnamSt11align_val_t", true, false},
    {"_ZnwmRKSt9nothrow_t", false, true},
    {"_ZnamRKSt9nothrow_t", false, true},
    {"_ZnwmSt11align_val_tRKSt9nothrow_t", true, true},
    {"_ZnamSt11align_val_tRKSt9nothrow_t", true, true},
};

void* CallNew(const NewForm& form, std::size_t size, std::size_t alignment) {
  const auto align = std::align_val_t{alignment};
  if (form.nothrow) {
    if (form.aligned) {
      using F = void*(std::size_t, std::align_val_t, const std::nothrow_t&);
      return LibraryOperator<F>(form.name)(size, align, std::nothrow);
    }
    return LibraryOperator<NewNothrowFunction>(form.name)(size, std::nothrow);
  }
  if (form.aligned) return LibraryOperator<NewAlignedFunction>(form.name)(size, align);
  return LibraryOperator<NewFunction>(form.name)(size);
}

// What no system grants: sizes beyond any address space, one whose rounding would wrap, and
// an alignment beyond any the allocator takes. The nothrow forms answer null and the others
// throw std::bad_alloc; the process goes on and allocates as before.
TEST(GlobalOperatorsTest, ARequestNoSystemGrantsIsNullOrBadAlloc) {
#if KEEL_TEST_SANITIZER_OPERATORS
  GTEST_SKIP() << "the sanitizer's malloc, under the global allocator there, ends the process instead";
#endif
  struct Request {
    std::size_t size;
    std::size_t alignment;  // used by the aligned forms
  };
  const Request requests[] = {
      {std::size_t{1} << 62, 64},
      {~std::size_t{0} - 100, 4096},
      {64, std::size_t{1} << 40},
  };
  for (const NewForm& form : kNewForms) {
    for (const Request& r : requests) {
      if (!form.aligned && r.size == 64) continue;  // the alignment case is for the aligned forms
      SCOPED_TRACE(testing::Message() << form.name << " " << r.size << " " << r.alignment);
      if (form.nothrow) {
        EXPECT_EQ(CallNew(form, r.size, r.alignment), nullptr);
      } else {
        EXPECT_THROW(CallNew(form, r.size, r.alignment), std::bad_alloc);
      }
    }
    void* block = CallNew(form, 96, 64);
    ASSERT_NE(block, nullptr) << form.name;
    if (form.aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << form.name;
    }
    MemoryFree(block);
  }
}

// Sizes this machine's memory and swap cannot back, though the address space holds them: the
// system refuses them to malloc (unless it is set to grant whatever is asked), and so the
// operators refuse them too, rather than hand out a block the out-of-memory killer meets at
// its first use. A vector's reserve of such a length throws.
TEST(GlobalOperatorsTest, ARequestBeyondMemoryAndSwapIsNullOrBadAllocAsForMalloc) {
#if KEEL_TEST_SANITIZER_OPERATORS
  GTEST_SKIP() << "the sanitizer's malloc, under the global allocator there, ends the process instead";
#endif
  struct sysinfo info;
  ASSERT_EQ(sysinfo(&info), 0);
  const std::size_t backed = (std::size_t{info.totalram} + info.totalswap) * info.mem_unit;
  int refused = 0;
  for (const std::size_t size : {backed + (std::size_t{1} << 30), std::size_t{1} << 44, std::size_t{1} << 46}) {
    void* granted = std::malloc(size);
    std::free(granted);
    if (granted != nullptr) continue;  // a system that grants it to malloc grants it here too
    ++refused;
    for (const NewForm& form : kNewForms) {
      SCOPED_TRACE(testing::Message() << form.name << " " << size);
      if (form.nothrow) {
        EXPECT_EQ(CallNew(form, size, 64), nullptr);
      } else {
        EXPECT_THROW(CallNew(form, size, 64), std::bad_alloc);
      }
    }
    std::vector<char> corrupt;
    EXPECT_THROW(corrupt.reserve(size), std::bad_alloc) << size;
  }
  if (refused == 0) GTEST_SKIP() << "this system grants malloc any size (vm.overcommit_memory=1)";
  void* block = CallNew(kNewForms[0], 96, 0);
  ASSERT_NE(block, nullptr);
  MemoryFree(block);
}

// A new of zero bytes gets a block of its own, as the standard asks.
TEST(GlobalOperatorsTest, ZeroBytesGetDistinctBlocks) {
  for (const NewForm& form : kNewForms) {
    void* first = CallNew(form, 0, 32);
    void* second = CallNew(form, 0, 32);
    EXPECT_NE(first, nullptr) << form.name;
    EXPECT_NE(first, second) << form.name;
    MemoryFree(first);
    MemoryFree(second);
  }
}

// The new-handler of a refused request runs before every retry for as long as one is installed:
// this one gives up (uninstalls itself) at its third call. A handler that throws std::bad_alloc
// makes a nothrow form answer null.
struct HandlerRecord {
  static inline int calls = 0;
  static void GiveUpAtThird() {
    if (++calls == 3) std::set_new_handler(nullptr);
  }
  static void Throw() {
    ++calls;
    throw std::bad_alloc();
  }
};

TEST(GlobalOperatorsTest, TheNewHandlerRunsBeforeEachRetryUntilItIsRemoved) {
#if KEEL_TEST_SANITIZER_OPERATORS
  GTEST_SKIP() << "the sanitizer's malloc, under the global allocator there, ends the process instead";
#endif
  constexpr std::size_t kNoSystemGrants = std::size_t{1} << 62;
  for (const NewForm& form : kNewForms) {
    SCOPED_TRACE(form.name);
    HandlerRecord::calls = 0;
    std::set_new_handler(&HandlerRecord::GiveUpAtThird);
    if (form.nothrow) {
      EXPECT_EQ(CallNew(form, kNoSystemGrants, 64), nullptr);
    } else {
      EXPECT_THROW(CallNew(form, kNoSystemGrants, 64), std::bad_alloc);
    }
    EXPECT_EQ(HandlerRecord::calls, 3);
    EXPECT_EQ(std::get_new_handler(), nullptr);

    HandlerRecord::calls = 0;
    std::set_new_handler(&HandlerRecord::Throw);
    if (form.nothrow) {
      EXPECT_EQ(CallNew(form, kNoSystemGrants, 64), nullptr);
    } else {
      EXPECT_THROW(CallNew(form, kNoSystemGrants, 64), std::bad_alloc);
    }
    EXPECT_EQ(HandlerRecord::calls, 1);
    std::set_new_handler(nullptr);
  }
}

// The bytes of address space the process has mapped now.
uint64 MappedBytes() {
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<uint64>(sysconf(_SC_PAGESIZE));
}

char* volatile g_ballast = nullptr;

void GiveBackTheBallast() {
  if (g_ballast == nullptr) {
    std::set_new_handler(nullptr);
    return;
  }
  delete[] g_ballast;
  g_ballast = nullptr;
  MemoryReleaseUnused(true);
}

// Under an address-space limit, as a program meets the operators from the standard library:
// an 8 GiB nothrow new is null and the throwing one throws; std::stable_sort, whose buffer is
// asked with nothrow and halved while it is refused, sorts; a new-handler that gives back a
// ballast lets the request it refused succeed on the retry.
TEST(GlobalOperatorsTest, UnderAnAddressSpaceLimitTheStandardLibraryDegrades) {
#if KEEL_TEST_SANITIZER_OPERATORS
  GTEST_SKIP() << "the sanitizer's own operators come first in the process";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr uint64 kMiB = uint64{1} << 20;
        std::vector<uint32> values(8 * kMiB);  // 32 MiB: stable_sort first asks 16 or 32 MiB
        uint32 state = 12345;
        for (uint32& value : values) value = state = state * 1103515245u + 12345u;
        g_ballast = new char[64 * kMiB];
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = MappedBytes() + 12 * kMiB;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        bool sound = true;
        const volatile std::size_t huge = std::size_t{8} << 30;
        if (char* block = new (std::nothrow) char[huge]) {
          std::fprintf(stderr, "an 8 GiB nothrow new was granted under the limit\n");
          delete[] block;
          sound = false;
        }
        try {
          char* block = new char[huge];
          std::fprintf(stderr, "an 8 GiB new was granted under the limit\n");
          delete[] block;
          sound = false;
        } catch (const std::bad_alloc&) {
        }
        std::stable_sort(values.begin(), values.end());
        if (!std::is_sorted(values.begin(), values.end())) {
          std::fprintf(stderr, "stable_sort left the values unsorted\n");
          sound = false;
        }
        std::set_new_handler(&GiveBackTheBallast);
        char* room = new char[40 * kMiB];
        room[40 * kMiB - 1] = 1;
        if (g_ballast != nullptr) {
          std::fprintf(stderr, "the 40 MiB request succeeded without the handler\n");
          sound = false;
        }
        delete[] room;
        std::set_new_handler(nullptr);
        std::fflush(stderr);
        _exit(sound ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MemoryAllocZeroedTest, EveryByteIsZeroEvenInABlockUsedBefore) {
  auto* used = static_cast<uint8*>(MemoryAlloc(256));
  for (int i = 0; i < 256; ++i) used[i] = 0xAB;
  MemoryFree(used);
  auto* block = static_cast<uint8*>(MemoryAllocZeroed(256, 16));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0) << i;
  MemoryFree(block);
}

}  // namespace
}  // namespace keel

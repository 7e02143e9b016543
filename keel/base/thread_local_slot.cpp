#include "keel/base/thread_local_slot.h"

#include <pthread.h>

#include <atomic>

#include "keel/base/check.h"

namespace keel {
namespace {

// Slot numbers index this table so that callers never see a raw pthread key (0 is valid).
constexpr uint32 kMaxSlots = 1024;
pthread_key_t g_keys[kMaxSlots + 1];
std::atomic<bool> g_used[kMaxSlots + 1];
pthread_mutex_t g_table_mutex = PTHREAD_MUTEX_INITIALIZER;

bool IsValid(uint32 slot) {
  return slot >= 1 && slot <= kMaxSlots && g_used[slot].load(std::memory_order_acquire);
}

}  // namespace

uint32 AllocThreadLocalSlot(ThreadLocalDestructor destructor) {
  pthread_mutex_lock(&g_table_mutex);
  uint32 found = kNoThreadLocalSlot;
  for (uint32 slot = 1; slot <= kMaxSlots; ++slot) {
    if (g_used[slot].load(std::memory_order_relaxed)) continue;
    pthread_key_t key;
    if (pthread_key_create(&key, destructor) != 0) break;
    g_keys[slot] = key;
    // Published after the key is in place, so a reader never sees a slot with a bad key.
    g_used[slot].store(true, std::memory_order_release);
    found = slot;
    break;
  }
  pthread_mutex_unlock(&g_table_mutex);
  return found;
}

void FreeThreadLocalSlot(uint32 slot) {
  KEEL_CHECK_MSG(IsValid(slot), "freeing a thread-local slot that is not allocated");
  pthread_mutex_lock(&g_table_mutex);
  g_used[slot].store(false, std::memory_order_release);
  pthread_key_delete(g_keys[slot]);
  pthread_mutex_unlock(&g_table_mutex);
}

void* GetThreadLocalValue(uint32 slot) {
  KEEL_CHECK_MSG(IsValid(slot), "reading a thread-local slot that is not allocated");
  return pthread_getspecific(g_keys[slot]);
}

void SetThreadLocalValue(uint32 slot, void* value) {
  KEEL_CHECK_MSG(IsValid(slot), "writing a thread-local slot that is not allocated");
  pthread_setspecific(g_keys[slot], value);
}

}  // namespace keel

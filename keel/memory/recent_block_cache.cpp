#include "keel/memory/recent_block_cache.h"

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

RecentBlockCache::RecentBlockCache()
    : head{nullptr, &tail, -1, nullptr, 0, {}}, tail{&head, nullptr, -1, nullptr, 0, {}} {}

RecentBlockCache::~RecentBlockCache() {
  for (Entry* entry = head.next; entry != &tail;) {
    Entry* next = entry->next;
    delete entry;
    entry = next;
  }
  MemoryFree(storage);
}

void RecentBlockCache::Initialize(uint64 totalBytes, uint64 newBlockBytes) {
  KEEL_CHECK_MSG(newBlockBytes > 0, "cache blocks of 0 bytes");
  KEEL_CHECK_MSG(storage == nullptr && head.next == &tail, "recent block cache carved twice");
  blockBytes = newBlockBytes;
  const uint64 count = totalBytes / blockBytes;
  if (count == 0) return;
  storage = static_cast<uint8*>(MemoryAlloc(count * blockBytes, 0));
  for (uint64 i = 0; i < count; ++i) {
    Entry* entry = new Entry{tail.prev, &tail, -1, storage + i * blockBytes, 0, {}};
    tail.prev->next = entry;
    tail.prev = entry;
  }
}

}  // namespace keel

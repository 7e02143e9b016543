/*
 * Joins a cache entry's two lists into one chain for the pools, and walks lists to retag their
 * elements or to find one among them.
 */
#include "keel/memory/pools/thread_cache.h"

namespace keel {

void* DetachCacheEntry(ThreadCacheEntry& entry) {
  void* main = entry.head;
  void* bundle = entry.bundleHead;
  entry.head = nullptr;
  entry.count = 0;
  entry.bundleHead = nullptr;
  entry.bundleCount = 0;
  // Each first element may still hold a tag in its second word. A chain reads that word as the
  // link to its next list, so it must end in 0.
  if (main != nullptr) pool_words::SetSecond(main, 0);
  if (bundle != nullptr) pool_words::SetSecond(bundle, 0);
  if (main != nullptr && bundle != nullptr) {
    pool_words::SetSecond(main, reinterpret_cast<uint64>(bundle));
    return main;
  }
  return main != nullptr ? main : bundle;
}

namespace {

bool ListHolds(const void* head, uint32 count, const void* element) {
  const void* at = head;
  for (uint32 i = 0; i < count && at != nullptr; ++i) {
    if (at == element) return true;
    at = pool_words::First(at);
  }
  return false;
}

}  // namespace

void TagList(void* head, uint32 count, uint64 tag) {
  void* at = head;
  for (uint32 i = 0; i < count && at != nullptr; ++i) {
    pool_words::SetSecond(at, tag);
    at = pool_words::First(at);
  }
}

bool ListsHold(const ThreadCacheEntry& entry, const void* element) {
  return ListHolds(entry.head, entry.count, element) ||
         ListHolds(entry.bundleHead, entry.bundleCount, element);
}

}  // namespace keel

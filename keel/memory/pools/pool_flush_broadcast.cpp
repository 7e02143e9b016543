/*
 * Routes a flush through one atomic function pointer; its release store pairs with the acquire
 * load, so a flushing thread sees what the installer wrote beforehand.
 */
#include "keel/memory/pools/pool_flush_broadcast.h"

#include <atomic>

namespace keel {
namespace {

constinit std::atomic<PoolFlushBroadcast> g_broadcast{nullptr};

}  // namespace

void SetPoolFlushBroadcast(PoolFlushBroadcast broadcast) {
  g_broadcast.store(broadcast, std::memory_order_release);
}

void BroadcastPoolFlush(PoolFlush flush, void* context) {
  if (PoolFlushBroadcast broadcast = g_broadcast.load(std::memory_order_acquire)) {
    broadcast(flush, context);
    return;
  }
  flush(context);
}

}  // namespace keel

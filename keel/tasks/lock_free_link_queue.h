// LockFreeLinkQueue: a first-in-first-out queue of payloads on pool links, with a dummy link
// (in the manner of Michael and Scott). Head and tail each sit alone on a cache line.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

class LockFreeLinkQueue {
 public:
  // Takes the dummy link.
  LockFreeLinkQueue();
  // Gives every link back to the pool; the payloads still queued belong to the caller.
  ~LockFreeLinkQueue();
  LockFreeLinkQueue(const LockFreeLinkQueue&) = delete;
  LockFreeLinkQueue& operator=(const LockFreeLinkQueue&) = delete;

  void Enqueue(void* payload);
  // The oldest payload, or null when the queue is empty. The test for empty is a sequentially
  // consistent load, ordered with whatever the caller did in that order before the call.
  void* Dequeue();
  // Whether the queue held nothing at one moment during the call.
  bool IsEmpty() const;

 private:
  // One attempt to move the tail from the word it had to the link after it.
  void HelpTailForward(uint64 tail, uint32 next);

  alignas(64) std::atomic<uint64> head_;
  alignas(64) std::atomic<uint64> tail_;
  [[maybe_unused]] char padding_[64 - sizeof(std::atomic<uint64>)] = {};
};
static_assert(sizeof(LockFreeLinkQueue) == 128);

}  // namespace keel

// StepQueue: the linked queue with one producer and one consumer that holds the registry's
// deferred steps and targeted commands until the host's update loop takes them; and
// TargetedCommand, the item addressed to one numbered instance of the process.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

class TargetedCommand {
 public:
  virtual ~TargetedCommand() = default;
  virtual int32 GetTargetInstance() const = 0;
  virtual void Execute() = 0;
};

// The producer fills a node completely, makes it the tail and only then links it behind the
// old tail (a release store), so a consumer that finds the link sees the node's contents. Only
// the consumer moves the head. The items' counts are not atomic: an item must never be
// referenced from two threads at once.
template <typename T>
class StepQueue {
 public:
  using ItemRef = CountedRef<T, RefMode::kSingleThreaded>;

  StepQueue() : head_(NewNode()), tail_(head_) {}
  ~StepQueue() {
    ItemRef item;
    while (Dequeue(item)) item.Release();
    DeleteNode(head_);
  }
  StepQueue(const StepQueue&) = delete;
  StepQueue& operator=(const StepQueue&) = delete;

  // The queue keeps its own reference. A node the allocator cannot give drops the item.
  void Enqueue(const ItemRef& item) {
    Node* node = NewNode();
    if (node == nullptr) return;
    node->item = item;
    Node* previous = tail_;
    tail_ = node;
    previous->next.store(node, std::memory_order_release);
  }

  bool IsEmpty() const { return head_->next.load(std::memory_order_acquire) == nullptr; }
  // The first item, or null.
  T* Peek() const {
    Node* first = head_->next.load(std::memory_order_acquire);
    return first != nullptr ? first->item.Get() : nullptr;
  }
  // Moves the first item into out (releasing what out held); false when the queue is empty.
  bool Dequeue(ItemRef& out) {
    Node* first = head_->next.load(std::memory_order_acquire);
    if (first == nullptr) return false;
    out = std::move(first->item);
    first->item.Release();
    Node* old = head_;
    head_ = first;
    DeleteNode(old);
    return true;
  }

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    ItemRef item;
  };

  static Node* NewNode() {
    void* block = MemoryAlloc(sizeof(Node), alignof(Node));
    return block != nullptr ? ::new (block) Node() : nullptr;
  }
  static void DeleteNode(Node* node) {
    node->~Node();
    MemoryFree(node);
  }

  Node* head_;  // the sentinel: the first item is in the node after it
  Node* tail_;
};

}  // namespace keel

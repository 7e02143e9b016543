// An address-keyed table of fixed-size records for the pooled allocators' page and large-block
// bookkeeping: an address's high bits pick a bucket, whose ring of nodes each holds the records of
// one aligned window of addresses.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/memory/out_of_memory.h"

namespace keel {

// Inserts are the owner's to serialise (one lock); Find may run beside them on any thread: a
// window's node and records are complete before a lookup can reach them, and nodes and record
// arrays are never taken away.
template <typename Record>
class AddressRecordTable {
 public:
  // A zero-filled node is an empty bucket that is a ring of itself alone, so a bucket array of
  // untouched pages costs address space only.
  struct Node {
    uint64 key;
    Record* records;  // null: an empty bucket
    Node* previous;
    Node* next;  // null: a ring of this node alone
  };

  // The owner hands out zero-filled bookkeeping pages (and counts them); null is out of memory.
  using TakePages = void* (*)(void* context, uint64 bytes);
  struct Shape {
    uint32 windowShift;   // log2 of the addresses one node's records cover
    uint32 recordShift;   // log2 of the addresses one record covers
    uint64 nodePageBytes; // node pages are taken in this size
    // Zero-filled bytes each record has beside it, in the same pages after the window's
    // records (a multiple of 8); never touched here, so they cost address space until used.
    uint32 sideBytes = 0;
  };

  // `buckets` is zero-filled with `bucketCount` (a power of two) nodes; `blank` fills each fresh
  // record array.
  void Init(Node* buckets, uint64 bucketCount, Shape shape, const Record& blank, TakePages takeRecords,
            TakePages takeNodes, void* context) {
    buckets_ = buckets;
    bucketMask_ = bucketCount - 1;
    shape_ = shape;
    recordsPerNode_ = uint64{1} << (shape.windowShift - shape.recordShift);
    blank_ = blank;
    takeRecords_ = takeRecords;
    takeNodes_ = takeNodes;
    context_ = context;
  }

  // The record of an address, or null where its window has none.
  Record* Find(const void* address) const {
    const uint64 a = reinterpret_cast<uint64>(address);
    const uint64 key = a >> shape_.windowShift;
    Node* bucket = &buckets_[key & bucketMask_];
    Record* records = RecordsOf(bucket);
    if (records == nullptr) return nullptr;
    Node* node = bucket;
    while (node->key != key) {
      node = NextOf(node);
      if (node == nullptr || node == bucket) return nullptr;
      records = RecordsOf(node);
    }
    return &records[IndexOf(a)];
  }

  // The record of an address, its window's array made when missing (*fresh then true), and,
  // when side is not null, the record's side bytes. Null after the out-of-memory report
  // returned for missing bookkeeping pages.
  Record* FindOrInsert(const void* address, bool* fresh, uint8** side = nullptr) {
    const uint64 a = reinterpret_cast<uint64>(address);
    const uint64 key = a >> shape_.windowShift;
    Node* bucket = &buckets_[key & bucketMask_];
    *fresh = true;
    if (RecordsOf(bucket) == nullptr) {
      Record* records = NewRecords();
      if (records == nullptr) return nullptr;
      bucket->key = key;
      Publish(bucket->records, records);
      return Answer(records, a, side);
    }
    Node* node = bucket;
    do {
      if (node->key == key) {
        *fresh = false;
        return Answer(RecordsOf(node), a, side);
      }
      node = NextOf(node);
    } while (node != nullptr && node != bucket);
    if (spareNodes_ == nullptr && !RefillSpareNodes()) return nullptr;
    Record* records = NewRecords();
    if (records == nullptr) return nullptr;
    node = spareNodes_;
    spareNodes_ = node->next;
    node->key = key;
    node->records = records;
    node->next = bucket;
    Node* last = NextOf(bucket) == nullptr ? bucket : bucket->previous;
    node->previous = last;
    bucket->previous = node;
    // The node is whole before a lookup can step onto it.
    Publish(last->next, node);
    return Answer(records, a, side);
  }

 private:
  // The two fields a lookup reads beside an insert: a non-null value read here was stored with
  // everything written before it.
  static Record* RecordsOf(Node* node) {
    return std::atomic_ref<Record*>(node->records).load(std::memory_order_acquire);
  }
  static Node* NextOf(Node* node) { return std::atomic_ref<Node*>(node->next).load(std::memory_order_acquire); }
  template <typename T>
  static void Publish(T*& field, T* value) {
    std::atomic_ref<T*>(field).store(value, std::memory_order_release);
  }

  uint64 IndexOf(uint64 address) const { return (address >> shape_.recordShift) & (recordsPerNode_ - 1); }
  uint64 RecordBytes() const { return (recordsPerNode_ * sizeof(Record) + 7) & ~uint64{7}; }
  Record* Answer(Record* records, uint64 address, uint8** side) const {
    const uint64 index = IndexOf(address);
    if (side != nullptr) *side = reinterpret_cast<uint8*>(records) + RecordBytes() + index * shape_.sideBytes;
    return &records[index];
  }

  Record* NewRecords() {
    const uint64 bytes = RecordBytes() + recordsPerNode_ * shape_.sideBytes;
    Record* records = static_cast<Record*>(takeRecords_(context_, bytes));
    if (records == nullptr) {
      OutOfMemoryReport(bytes, 0);
      return nullptr;
    }
    for (uint64 i = 0; i < recordsPerNode_; ++i) records[i] = blank_;
    return records;
  }

  bool RefillSpareNodes() {
    Node* fresh = static_cast<Node*>(takeNodes_(context_, shape_.nodePageBytes));
    if (fresh == nullptr) {
      OutOfMemoryReport(shape_.nodePageBytes, 0);
      return false;
    }
    const uint64 count = shape_.nodePageBytes / sizeof(Node);
    for (uint64 i = 0; i < count; ++i) fresh[i].next = i + 1 < count ? &fresh[i + 1] : nullptr;
    spareNodes_ = fresh;
    return true;
  }

  Node* buckets_ = nullptr;
  uint64 bucketMask_ = 0;
  Shape shape_{};
  uint64 recordsPerNode_ = 1;
  Record blank_{};
  TakePages takeRecords_ = nullptr;
  TakePages takeNodes_ = nullptr;
  void* context_ = nullptr;
  Node* spareNodes_ = nullptr;  // a list through next
};

}  // namespace keel

// An address-keyed table of fixed-size records for the pooled allocators' page and large-block
// bookkeeping: an address's high bits pick a bucket, whose ring of nodes each holds the records of
// one aligned window of addresses.
#pragma once

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/out_of_memory.h"

namespace keel {

// Inserts are the owner's to serialise (one lock); Find may run beside them on any thread: a
// window's node and records are complete before a lookup can reach them, and nodes and record
// arrays are never taken away. With `countHolders`, the owner also counts per window the
// addresses that hold its records (Hold, Drop, under the same lock): the pages of a window's
// records whose holders are all gone can be given back (GiveBackEmpty), and they are filled
// anew when an address of the window is inserted again. A lookup of an address that holds a
// record never meets pages so given back.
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
    // Counts the holders of each window's records, so that their pages can be given back.
    bool countHolders = false;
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
        Record* records = RecordsOf(node);
        if (shape_.countHolders) Refill(records);
        return Answer(records, a, side);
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

  // Under the inserts' lock: an address of the window of `address` now holds its record, or no
  // longer does. Drop lists a window left without holders for GiveBackEmpty.
  void Hold(const void* address) { ++TailOf(WindowOf(address))->holders; }
  void Drop(const void* address) {
    Record* records = WindowOf(address);
    Tail* tail = TailOf(records);
    KEEL_CHECK_MSG(tail->holders != 0, "a record window dropped more often than held");
    if (--tail->holders != 0 || tail->listed != 0) return;
    tail->listed = 1;
    tail->nextEmpty = emptyWindows_;
    emptyWindows_ = records;
    emptyCount_.fetch_add(1, std::memory_order_relaxed);
  }
  // Under the inserts' lock: gives back the pages of at most `most` listed windows still
  // without holders; the bytes given back. Those listed windows that gained holders again
  // leave the list too.
  uint64 GiveBackEmpty(uint32 most) {
    uint64 bytes = 0;
    for (uint32 i = 0; i < most && emptyWindows_ != nullptr; ++i) {
      Record* records = emptyWindows_;
      Tail* tail = TailOf(records);
      emptyWindows_ = tail->nextEmpty;
      emptyCount_.fetch_sub(1, std::memory_order_relaxed);
      tail->listed = 0;
      tail->nextEmpty = nullptr;
      if (tail->holders != 0) continue;
      // The array's pages are its own (the owner hands out record arrays in whole pages of
      // nodePageBytes): they read as zeros from now on, the tail's count and marks included.
      OsDecommitPages(records, ArrayPageBytes());
      bytes += ArrayPageBytes();
    }
    givenBack_.fetch_add(bytes, std::memory_order_relaxed);
    return bytes;
  }
  // Windows listed for GiveBackEmpty (read without the lock, to pass over an empty list).
  uint64 EmptyWindows() const { return emptyCount_.load(std::memory_order_relaxed); }
  // Bytes of record pages given back and not filled again since.
  uint64 BytesGivenBack() const { return givenBack_.load(std::memory_order_relaxed); }

 private:
  // After a window's records and side bytes, with countHolders: its holders and its place in
  // the list of windows without holders. Zero pages read as an empty, unlisted window whose
  // records need filling.
  struct Tail {
    uint64 holders;
    Record* nextEmpty;
    uint32 listed;
    uint32 filled;  // 0: the pages were given back (or never written)
  };
  uint64 TailOffset() const { return RecordBytes() + ((recordsPerNode_ * shape_.sideBytes + 7) & ~uint64{7}); }
  uint64 ArrayBytes() const { return TailOffset() + (shape_.countHolders ? sizeof(Tail) : 0); }
  uint64 ArrayPageBytes() const {
    const uint64 page = shape_.nodePageBytes;
    return (ArrayBytes() + page - 1) & ~(page - 1);
  }
  Tail* TailOf(Record* records) const {
    return reinterpret_cast<Tail*>(reinterpret_cast<uint8*>(records) + TailOffset());
  }
  Record* WindowOf(const void* address) const {
    Record* record = Find(address);
    KEEL_CHECK_MSG(record != nullptr, "a record window that was never made");
    return record - IndexOf(reinterpret_cast<uint64>(address));
  }
  // A window whose pages were given back gets its blank records again (and is counted in use).
  void Refill(Record* records) {
    Tail* tail = TailOf(records);
    if (tail->filled != 0) return;
    for (uint64 i = 0; i < recordsPerNode_; ++i) records[i] = blank_;
    tail->filled = 1;
    givenBack_.fetch_sub(ArrayPageBytes(), std::memory_order_relaxed);
  }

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
    const uint64 bytes = ArrayBytes();
    Record* records = static_cast<Record*>(takeRecords_(context_, bytes));
    if (records == nullptr) {
      OutOfMemoryReport(bytes, 0);
      return nullptr;
    }
    for (uint64 i = 0; i < recordsPerNode_; ++i) records[i] = blank_;
    if (shape_.countHolders) TailOf(records)->filled = 1;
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
  Record* emptyWindows_ = nullptr;  // through the tails' nextEmpty
  std::atomic<uint64> emptyCount_{0};
  std::atomic<uint64> givenBack_{0};
};

}  // namespace keel

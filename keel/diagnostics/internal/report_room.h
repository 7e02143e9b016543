// Room for the texts a failure report is built in, off the calling thread's stack: a check, an
// ensure or a fatal log must report on a thread with little stack left (a small thread, deep
// recursion), and their texts take tens of kilobytes.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Bytes for the life of the object, from the reporting thread's room: a block of the C heap
// the thread takes when its outermost report starts and gives back when that report ends, or,
// when the heap has none, the process's spare block, lent to one thread at a time. Objects are
// made and destroyed in stack order, so a report made while another is built on the same
// thread takes room above it. Data() is null when there is no room (the thread's is used up,
// or the heap has none and the spare block is lent).
class ReportRoomBytes {
 public:
  explicit ReportRoomBytes(int32 bytes);
  ~ReportRoomBytes();
  ReportRoomBytes(const ReportRoomBytes&) = delete;
  ReportRoomBytes& operator=(const ReportRoomBytes&) = delete;

  void* Data() const { return data_; }

 private:
  void* data_ = nullptr;
  uint32 previous_ = 0;
};

// count elements of T from the thread's room; without room, the few of a small buffer inside
// the object, so that a report still says what it can. Count() is the number there is.
template <class T, int32 kSmallCount = 128>
class ReportRoom {
 public:
  explicit ReportRoom(int32 count) : bytes_(count * static_cast<int32>(sizeof(T))), count_(count) {}

  T* Data() { return bytes_.Data() != nullptr ? static_cast<T*>(bytes_.Data()) : small_; }
  const T* Data() const { return bytes_.Data() != nullptr ? static_cast<const T*>(bytes_.Data()) : small_; }
  int32 Count() const { return bytes_.Data() != nullptr ? count_ : kSmallCount; }

 private:
  ReportRoomBytes bytes_;
  int32 count_;
  T small_[kSmallCount];
};

}  // namespace keel

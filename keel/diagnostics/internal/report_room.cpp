// The rooms of failure reports: one block per reporting thread, taken from the C heap (never
// the library's allocator, whose failure may be what is reported) for as long as its reports
// last, and one spare block for when the heap has none.
#include "keel/diagnostics/internal/report_room.h"

#include <atomic>

#include "keel/memory/crt_heap.h"

namespace keel {
namespace {

// The most that nested reports on one thread take: an ensure's report and the check of a
// reporter inside it.
constexpr uint32 kRoomBytes = 128u << 10;
constexpr uint32 kAlignment = 16;

// Plain data, so that it needs no construction or destruction on any thread.
struct ThreadRoom {
  char* base;
  uint32 used;
  bool spare;
};
thread_local ThreadRoom t_room;

alignas(kAlignment) char g_spareRoom[kRoomBytes];
std::atomic<bool> g_spareLent{false};

bool TakeRoom(ThreadRoom& room) {
  if (room.base != nullptr) return true;
  room.base = static_cast<char*>(CrtMalloc(kRoomBytes));
  room.spare = false;
  room.used = 0;
  if (room.base != nullptr) return true;
  bool lent = false;
  if (!g_spareLent.compare_exchange_strong(lent, true, std::memory_order_acq_rel)) return false;
  room.base = g_spareRoom;
  room.spare = true;
  return true;
}

void GiveBackWhenUnused(ThreadRoom& room) {
  if (room.base == nullptr || room.used != 0) return;
  if (room.spare) {
    g_spareLent.store(false, std::memory_order_release);
  } else {
    CrtFree(room.base);
  }
  room.base = nullptr;
}

}  // namespace

ReportRoomBytes::ReportRoomBytes(int32 bytes) {
  ThreadRoom& room = t_room;
  if (bytes <= 0 || !TakeRoom(room)) return;
  const uint32 size = (static_cast<uint32>(bytes) + kAlignment - 1) & ~(kAlignment - 1);
  if (size > kRoomBytes - room.used) {
    GiveBackWhenUnused(room);
    return;
  }
  previous_ = room.used;
  data_ = room.base + room.used;
  room.used += size;
}

ReportRoomBytes::~ReportRoomBytes() {
  if (data_ == nullptr) return;
  ThreadRoom& room = t_room;
  room.used = previous_;
  GiveBackWhenUnused(room);
}

}  // namespace keel

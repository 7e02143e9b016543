#include "keel/diagnostics/internal/report_room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace keel {
namespace {

bool Inside(const void* at, const void* object, size_t size) {
  const auto* bytes = static_cast<const char*>(object);
  return static_cast<const char*>(at) >= bytes && static_cast<const char*>(at) < bytes + size;
}

// Rooms nest as the stack does: an inner one lies above the outer, and once it is given back
// the next takes its place. A room the thread's block cannot hold is the object's small buffer.
TEST(ReportRoomTest, RoomsNestAndOneTooLargeIsTheSmallBuffer) {
  ReportRoom<char16> outer(4096);
  ASSERT_EQ(outer.Count(), 4096);
  EXPECT_FALSE(Inside(outer.Data(), &outer, sizeof(outer)));
  const char16* innerAt = nullptr;
  {
    ReportRoom<char16> inner(4096);
    ASSERT_EQ(inner.Count(), 4096);
    innerAt = inner.Data();
    EXPECT_GE(innerAt, outer.Data() + 4096);
    std::memset(inner.Data(), 0xAB, 4096 * sizeof(char16));
    std::memset(outer.Data(), 0, 4096 * sizeof(char16));
    EXPECT_EQ(inner.Data()[0], 0xABAB) << "the rooms do not overlap";
  }
  ReportRoom<char16> next(16);
  EXPECT_EQ(next.Data(), innerAt);
  ReportRoom<char> tooLarge(1 << 20);
  EXPECT_EQ(tooLarge.Count(), 128);
  EXPECT_TRUE(Inside(tooLarge.Data(), &tooLarge, sizeof(tooLarge)));
  ReportRoom<char> afterIt(64);
  EXPECT_EQ(afterIt.Count(), 64) << "the one that did not fit took nothing";
}

// Each thread reports in a room of its own.
TEST(ReportRoomTest, ThreadsHaveRoomsOfTheirOwn) {
  ReportRoom<char16> mine(4096);
  const char16* theirs = nullptr;
  int32 theirCount = 0;
  std::thread([&] {
    ReportRoom<char16> room(4096);
    theirs = room.Data();
    theirCount = room.Count();
  }).join();
  EXPECT_EQ(theirCount, 4096);
  EXPECT_TRUE(theirs < mine.Data() || theirs >= mine.Data() + 4096);
}

}  // namespace
}  // namespace keel

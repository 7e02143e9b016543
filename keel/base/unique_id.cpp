#include "keel/base/unique_id.h"

#include <errno.h>
#include <sys/random.h>

#include <atomic>
#include <cmath>

#include "keel/base/character_class.h"
#include "keel/base/local_time.h"
#include "keel/base/performance_counter.h"
#include "keel/base/random15.h"

namespace keel {
namespace {

// Added before the time estimate is floored to whole ticks: rounds it to the nearest tick.
constexpr double kTickRoundingOffset = 0.5;

struct ReferenceTimes {
  int64 dateTimeTicks;
  uint64 counter;
};

// Taken once, at the first id: every later estimate is this date-time plus the counter time
// elapsed since.
const ReferenceTimes& References() {
  static const ReferenceTimes references = [] {
    InitTiming();
    return ReferenceTimes{LocalDateTimeTicks(), ReadPerformanceCounter()};
  }();
  return references;
}

std::atomic<uint32> g_sequence{0};

bool FillRandom(void* bytes, size_t size) {
  uint8* at = static_cast<uint8*>(bytes);
  while (size > 0) {
    const ssize_t got = getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

int32 HexValue(char16 unit) {
  if (IsDigit(unit)) return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

}  // namespace

void NewUniqueId(UniqueId* out) {
  const ReferenceTimes& references = References();
  // 16 bits of sequence: unique among any 65,536 ids in a row, and later ones differ in time.
  const uint32 sequence = g_sequence.fetch_add(1, std::memory_order_relaxed) & 0xFFFFu;
  const double elapsed = CyclesToSeconds(ReadPerformanceCounter() - references.counter);
  const int64 estimate =
      references.dateTimeTicks +
      static_cast<int64>(std::floor(elapsed * static_cast<double>(kTicksPerSecond) +
                                    kTickRoundingOffset));
  out->a = (sequence << 16) | static_cast<uint32>(Random15());
  out->b = static_cast<uint32>(static_cast<uint64>(estimate >> 32));
  out->c = static_cast<uint32>(static_cast<uint64>(estimate));
  out->d = static_cast<uint32>(ReadPerformanceCounter());
}

void CreateRandomUniqueId(UniqueId* out) {
  UniqueId id;
  if (!FillRandom(&id, sizeof(id))) {
    NewUniqueId(out);
    return;
  }
  // In the 32-digit text, digit 13 is the version (4) and digit 17 holds the variant (10xx).
  id.b = (id.b & 0xFFFF0FFFu) | 0x00004000u;
  id.c = (id.c & 0x3FFFFFFFu) | 0x80000000u;
  *out = id;
}

void UniqueIdToText(const UniqueId& id, UniqueIdText* out) {
  static constexpr char16 kDigits[] = u"0123456789ABCDEF";
  const uint32 words[4] = {id.a, id.b, id.c, id.d};
  char16* at = out->units;
  for (uint32 word : words) {
    for (int32 shift = 28; shift >= 0; shift -= 4) *at++ = kDigits[(word >> shift) & 0xF];
  }
  *at = 0;
}

bool ParseUniqueIdText(const char16* text, UniqueId* out) {
  if (text == nullptr) return false;
  uint32 words[4] = {};
  for (int32 i = 0; i < 32; ++i) {
    const int32 value = HexValue(text[i]);
    if (value < 0) return false;  // also stops at the terminator
    words[i / 8] = (words[i / 8] << 4) | static_cast<uint32>(value);
  }
  if (text[32] != 0) return false;
  *out = UniqueId{words[0], words[1], words[2], words[3]};
  return true;
}

void RunIdText(UniqueIdText* out) {
  static const UniqueId runId = [] {
    UniqueId id;
    CreateRandomUniqueId(&id);
    return id;
  }();
  UniqueIdToText(runId, out);
}

}  // namespace keel

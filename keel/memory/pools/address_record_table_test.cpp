/*
 * Checks an AddressRecordTable of small records against known answers, once from a single thread
 * and once with readers beside a writer. Fixture wires the table to a bucket array and to
 * PageSource, whose two callbacks supply record and node memory. The first test mirrors its
 * inserts in a std::map and compares both; the second publishes an index after each insert, and
 * readers look for records only in windows up to it.
 */
#include "keel/memory/pools/address_record_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace keel {
namespace {

struct Record {
  uint32 mark;
  uint32 value;
};

// Hands out zero-filled pages and keeps them until the table is gone.
struct PageSource {
  std::vector<std::unique_ptr<uint8[]>> pages;
  uint64 recordBytes = 0, nodeBytes = 0;
  // Each page is an array of its own, so growth of the vector moves only the owning pointers and
  // addresses already handed out stay valid. make_unique value-initializes the bytes, which is
  // where the zero fill comes from.
  static void* Take(std::vector<std::unique_ptr<uint8[]>>& pages, uint64 bytes) {
    pages.push_back(std::make_unique<uint8[]>(bytes));
    return pages.back().get();
  }
  static void* Records(void* self, uint64 bytes) {
    auto* s = static_cast<PageSource*>(self);
    s->recordBytes += bytes;
    return Take(s->pages, bytes);
  }
  static void* Nodes(void* self, uint64 bytes) {
    auto* s = static_cast<PageSource*>(self);
    s->nodeBytes += bytes;
    return Take(s->pages, bytes);
  }
};

using Table = AddressRecordTable<Record>;
constexpr uint32 kWindowShift = 20;  // 16 records of 64 KiB per node
constexpr uint32 kRecordShift = 16;

struct Fixture {
  explicit Fixture(uint64 bucketCount) : buckets(bucketCount) {
    // Two nodes a page, so refills happen often.
    table.Init(buckets.data(), bucketCount, {kWindowShift, kRecordShift, 2 * sizeof(Table::Node)},
               Record{0xB1A7, 0}, &PageSource::Records, &PageSource::Nodes, &source);
  }
  // Members are destroyed in reverse order, so the table goes first, while the buckets and pages
  // it was given still exist.
  std::vector<Table::Node> buckets;
  PageSource source;
  Table table;
};

const void* At(uint64 address) { return reinterpret_cast<const void*>(address); }

TEST(AddressRecordTableTest, RecordsFollowTheirAddressesThroughSharedBuckets) {
  for (uint64 bucketCount : {uint64{1}, uint64{4}, uint64{1024}}) {
    Fixture f(bucketCount);
    std::mt19937_64 random(bucketCount);
    std::map<uint64, uint32> oracle;  // record granule -> value
    for (uint32 i = 1; i <= 2000; ++i) {
      const uint64 granule = random() % 4096;  // 256 windows over 64 ring-sharing keys at most
      const uint64 address = (granule << kRecordShift) + random() % (uint64{1} << kRecordShift);
      const uint64 window = granule >> (kWindowShift - kRecordShift);
      // A window is known when the first stored granule at or after its start still lies in it.
      // For window 2 the search starts at granule 32: finding 40 gives 40 >> 4 = 2, known, while
      // finding 48 gives 3, not known.
      const bool windowKnown = oracle.lower_bound(window << 4) != oracle.end() &&
                               (oracle.lower_bound(window << 4)->first >> 4) == window;
      // Looked up before the insert, since FindOrInsert would make the window exist.
      EXPECT_EQ(f.table.Find(At(address)) != nullptr, windowKnown) << bucketCount << " " << address;
      bool fresh = false;
      Record* record = f.table.FindOrInsert(At(address), &fresh);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(fresh, !windowKnown);
      auto it = oracle.find(granule);
      if (it == oracle.end()) {
        EXPECT_EQ(record->mark, 0xB1A7u);
        EXPECT_EQ(record->value, 0u);
      } else {
        EXPECT_EQ(record->value, it->second);
      }
      // Counting from 1 keeps a written value distinct from the blank 0.
      record->value = i;
      oracle[granule] = i;
      // Every other record of a fresh window reads blank, not another window's values.
      if (fresh) {
        for (uint64 g = window << 4; g < (window + 1) << 4; ++g) {
          if (g == granule) continue;
          EXPECT_EQ(f.table.Find(At(g << kRecordShift))->value, 0u);
        }
      }
    }
    for (const auto& [granule, value] : oracle) {
      Record* record = f.table.Find(At((granule << kRecordShift) + 123));
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->value, value);
    }
    EXPECT_EQ(f.source.recordBytes % (16 * sizeof(Record)), 0u);
  }
}

// Lookups need no lock beside the one thread that inserts: every window inserted before a
// lookup starts is found with the values written into it, through rings that grow meanwhile.
TEST(AddressRecordTableTest, LookupsRunBesideInserts) {
  for (uint64 bucketCount : {uint64{1}, uint64{8}}) {
    Fixture f(bucketCount);
    constexpr uint64 kWindows = 3000;
    std::atomic<int64> published{-1};
    std::atomic<bool> failed{false};
    std::vector<std::thread> readers;
    for (uint32 t = 0; t < 3; ++t) {
      readers.emplace_back([&, t] {
        std::mt19937_64 random(t);
        while (published.load(std::memory_order_acquire) < static_cast<int64>(kWindows) - 1) {
          const int64 last = published.load(std::memory_order_acquire);
          if (last < 0) continue;
          const uint64 window = random() % (static_cast<uint64>(last) + 1);
          const Record* record = f.table.Find(At((window << kWindowShift) + (random() % 16 << kRecordShift)));
          // Only the first record of a window is written, so for window 5 a reader may draw the
          // value 6 or one of the fifteen zeros.
          if (record == nullptr || (record->value != 0 && record->value != window + 1)) failed = true;
          // Addresses of windows never inserted have no record.
          if (f.table.Find(At((kWindows + window) << kWindowShift)) != nullptr) failed = true;
        }
      });
    }
    for (uint64 window = 0; window < kWindows; ++window) {
      bool fresh = false;
      Record* record = f.table.FindOrInsert(At(window << kWindowShift), &fresh);
      ASSERT_NE(record, nullptr);
      record->value = static_cast<uint32>(window + 1);
      // Released only after the value is written, so a reader that acquires this index also sees
      // the record's contents.
      published.store(static_cast<int64>(window), std::memory_order_release);
    }
    // Readers leave once the last index is published, and must be joined before the fixture they
    // use is destroyed.
    for (std::thread& reader : readers) reader.join();
    EXPECT_FALSE(failed.load()) << bucketCount;
  }
}

}  // namespace
}  // namespace keel

#include "keel/text/localization/display_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keel/strings/text_testing.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// Far below the replacements the tests make, and above what the reclaimer lets wait with the
// threads of this test program (three times their hazard slots and a small floor).
constexpr int32 kWaitingBound = 4096;

// "<n>:<n>": a reader that meets a freed or half-written string sees the halves differ.
WideString Numbered(int n) {
  const std::string half = std::to_string(n);
  const std::string both = half + ":" + half;
  return WideString(std::u16string(both.begin(), both.end()).c_str());
}

bool WellFormed(const WideString& text) {
  const std::u16string s(text.Chars());
  const std::u16string::size_type colon = s.find(u':');
  return colon != std::u16string::npos && s.substr(0, colon) == s.substr(colon + 1);
}

TEST(DisplayStringTest, ChangeCounterWrapsToOneAndResetsWithTheRevision) {
  DisplayString display(WideString(u"x"));
  EXPECT_EQ(display.GetChangeRevision(5), 0);
  for (int i = 0; i < 0xFFFF; ++i) display.NoteChanged(5);
  EXPECT_EQ(display.GetChangeRevision(5), 0xFFFF);
  display.NoteChanged(5);
  EXPECT_EQ(display.GetChangeRevision(5), 1);
  EXPECT_EQ(display.GetChangeRevision(6), 0);
  display.NoteChanged(6);
  EXPECT_EQ(display.GetChangeRevision(6), 1);
  // An equal string is not published again.
  EXPECT_FALSE(display.Publish(WideString(u"x")));
  EXPECT_TRUE(display.Publish(WideString(u"y")));
  EXPECT_EQ(Text(display.Get()), u"y");
}

// Readers on eight threads while one string is replaced 200,000 times: every read is whole,
// and the replaced strings are freed as they go instead of kept until the string dies.
TEST(DisplayStringTest, ReplacedStringsAreFreedWhileReadersRun) {
  DisplayString display(Numbered(0));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const WideString& shown = display.Get();
        if (!WellFormed(shown)) bad.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  int32 mostWaiting = 0;
  for (int i = 1; i <= 200000; ++i) {
    {
      const std::lock_guard<std::mutex> writer(display.WriterLock());
      display.Publish(Numbered(i));
    }
    if (i % 1000 == 0) mostWaiting = std::max(mostWaiting, CountReplacedDisplayStringsWaiting());
  }
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_LT(mostWaiting, kWaitingBound);
  EXPECT_EQ(Text(display.Get()), Text(Numbered(200000)));
}

// A thread's last reads stay valid however often their strings are replaced meanwhile, and
// the first string stays valid while the display string lives.
TEST(DisplayStringTest, AThreadsLastReadsAndTheFirstStringStayValid) {
  constexpr int kHeld = 64;
  std::vector<CountedRef<DisplayString>> displays;
  std::vector<const WideString*> held;
  for (int i = 0; i < kHeld; ++i) {
    displays.push_back(MakeCounted<DisplayString>(WideString(u"first")));
    displays.back()->Publish(Numbered(i));
    held.push_back(&displays.back()->Get());
  }
  const WideString& first = displays[0]->Get();  // replaced, so one of the last reads
  CountedRef<DisplayString> kept = MakeCounted<DisplayString>(WideString(u"made with"));
  const WideString& madeWith = kept->Get();
  // Enough replacements that the waiting strings are looked at many times.
  for (int round = 1; round <= 2000; ++round) {
    for (int i = 0; i < kHeld; ++i) displays[i]->Publish(Numbered(round * 100 + i));
    kept->Publish(Numbered(round));
  }
  for (int i = 0; i < kHeld; ++i) EXPECT_EQ(Text(*held[i]), Text(Numbered(i)));
  EXPECT_EQ(&first, held[0]);
  EXPECT_EQ(Text(madeWith), u"made with");
  EXPECT_LT(CountReplacedDisplayStringsWaiting(), kWaitingBound);
}

// Switching back and forth between two texts (two cultures) shows the two strings kept, and
// nothing waits to be freed for it.
TEST(DisplayStringTest, SwitchingBackAndForthTakesNoNewStrings) {
  DisplayString display(WideString(u"Save"));
  ASSERT_TRUE(display.Publish(WideString(u"Speichern")));
  const WideString* german = &display.Get();
  ASSERT_TRUE(display.Publish(WideString(u"Enregistrer")));
  const WideString* french = &display.Get();
  const int32 waiting = CountReplacedDisplayStringsWaiting();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(display.Publish(WideString(u"Speichern")));
    EXPECT_EQ(&display.Get(), german);
    ASSERT_TRUE(display.Publish(WideString(u"Enregistrer")));
    EXPECT_EQ(&display.Get(), french);
  }
  EXPECT_EQ(CountReplacedDisplayStringsWaiting(), waiting);
  ASSERT_TRUE(display.Publish(WideString(u"Save")));
  EXPECT_EQ(Text(display.Get()), u"Save");
  EXPECT_EQ(Text(*french), u"Enregistrer");
}

// A keyed text whose source keeps changing keeps one display string, and the strings it showed
// before are freed (they were kept until the display string died).
TEST(DisplayStringTest, AKeyedTextWhoseSourceChangesStaysBounded) {
  LocalizationService service;
  const PooledTextKey ns(u"Churn");
  const PooledTextKey key(u"Counter");
  const WideString source(u"start");
  const CountedRef<DisplayString> shown = service.FindOrAddDisplayString(ns, key, &source);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const WideString& text = shown->Get();
      if (text.Chars()[0] != u's' && !WellFormed(text)) bad.fetch_add(1);
    }
  });
  int32 mostWaiting = 0;
  for (int i = 0; i < 100000; ++i) {
    const WideString changed = Numbered(i);
    EXPECT_EQ(service.FindOrAddDisplayString(ns, key, &changed).Get(), shown.Get());
    if (i % 1000 == 0) mostWaiting = std::max(mostWaiting, CountReplacedDisplayStringsWaiting());
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LT(mostWaiting, kWaitingBound);
  EXPECT_EQ(Text(shown->Get()), Text(Numbered(99999)));
}

// A reference to a replaced string stays valid for the thread that read it while the display
// string lives, however many other replaced strings it reads meanwhile and however often the
// string is replaced since, until it reads that display string again.
TEST(DisplayStringTest, AReadStaysValidAcrossOtherReadsAndReplacements) {
  CountedRef<DisplayString> held = MakeCounted<DisplayString>(WideString(u"first"));
  held->Publish(Numbered(1));
  const WideString& kept = held->Get();
  std::vector<CountedRef<DisplayString>> others;
  for (int i = 0; i < 100; ++i) {
    others.push_back(MakeCounted<DisplayString>(WideString(u"other")));
    others.back()->Publish(Numbered(1000 + i));
    EXPECT_TRUE(WellFormed(others.back()->Get()));
  }
  // Enough replacements, of the held string and of others, that waiting strings are freed.
  for (int round = 0; round < 2000; ++round) {
    held->Publish(Numbered(2 + round));
    others[round % others.size()]->Publish(Numbered(round));
  }
  EXPECT_EQ(Text(kept), Text(Numbered(1)));
  // Reading it again gives the current string, and the one held before may go.
  EXPECT_EQ(Text(held->Get()), Text(Numbered(2001)));
  for (int round = 0; round < 10; ++round) held->Publish(Numbered(5000 + round));
  EXPECT_LT(CountReplacedDisplayStringsWaiting(), kWaitingBound);
}

// A read inside an InnerReads scope (a rebuild, a comparison) is marked apart: it leaves valid
// the reference the thread's caller holds from a read of the same display string before.
TEST(DisplayStringTest, InnerReadsLeaveTheCallersReferenceValid) {
  DisplayString display(WideString(u"first"));
  display.Publish(Numbered(1));
  const WideString& kept = display.Get();
  for (int round = 0; round < 100; ++round) {
    display.Publish(Numbered(2 + round));
    const DisplayString::InnerReads inner;
    const DisplayString::InnerReads nested;
    EXPECT_EQ(Text(display.Get()), Text(Numbered(2 + round)));
  }
  EXPECT_EQ(Text(kept), Text(Numbered(1)));
  EXPECT_LE(CountReplacedDisplayStringsWaiting(), kWaitingBound);
}

// A million replacements while readers on two threads each hold one read across reads of
// other replaced strings: every held read stays whole, and the strings waiting stay few.
TEST(DisplayStringTest, AMillionReplacementsWhileReadersHoldReadsStayBounded) {
  constexpr int kOthers = 12;
  DisplayString display(Numbered(0));
  std::vector<CountedRef<DisplayString>> others;
  for (int i = 0; i < kOthers; ++i) {
    others.push_back(MakeCounted<DisplayString>(WideString(u"x:x")));
    others.back()->Publish(Numbered(i));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> rounds{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        const WideString& held = display.Get();
        const std::u16string copy = Text(held);
        for (const CountedRef<DisplayString>& other : others) {
          if (!WellFormed(other->Get())) bad.fetch_add(1);
        }
        if (Text(held) != copy || !WellFormed(held)) bad.fetch_add(1);
        rounds.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();  // the writer's million replacements are what is measured
      }
    });
  }
  int32 mostWaiting = 0;
  for (int i = 1; i <= 1000000; ++i) {
    {
      const std::lock_guard<std::mutex> writer(display.WriterLock());
      display.Publish(Numbered(i));
    }
    if (i % 1000 == 0) {
      const std::lock_guard<std::mutex> writer(others[i / 1000 % kOthers]->WriterLock());
      others[i / 1000 % kOthers]->Publish(Numbered(i));
    }
    if (i % 10000 == 0) mostWaiting = std::max(mostWaiting, CountReplacedDisplayStringsWaiting());
  }
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(rounds.load(), 0);
  EXPECT_LT(mostWaiting, 64) << "two marks a reading thread at most";
}

}  // namespace
}  // namespace keel

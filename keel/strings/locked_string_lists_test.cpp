/*
 * Checks the list operations first on one thread, for order and for replacing the caller's array,
 * then with four threads adding while the main thread takes. The second test relies on counting:
 * each added string must turn up in exactly one take.
 */
#include "keel/strings/locked_string_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace keel {
namespace {

std::vector<std::u16string> Texts(const GrowableArray<WideString>& list) {
  std::vector<std::u16string> texts;
  for (const WideString& text : list) texts.emplace_back(text.Chars());
  return texts;
}

TEST(LockedStringListsTest, TakeAllHandsOverListBThenListAAndEmptiesBoth) {
  LockedStringLists lists;
  lists.AddToListA(WideString(u"a1"));
  lists.AddToListB(WideString(u"b1"));
  lists.AddToListA(WideString(u"a2"));
  GrowableArray<WideString> copy;
  lists.CopyListA(copy);
  EXPECT_EQ(Texts(copy), (std::vector<std::u16string>{u"a1", u"a2"}));
  lists.CopyListB(copy);
  EXPECT_EQ(Texts(copy), (std::vector<std::u16string>{u"b1"}));

  GrowableArray<WideString> all;
  // Must be gone after the take, which replaces the contents of out.
  all.Add(WideString(u"old"));
  lists.TakeAll(all);
  EXPECT_EQ(Texts(all), (std::vector<std::u16string>{u"b1", u"a1", u"a2"}));
  lists.CopyListA(copy);
  EXPECT_EQ(copy.Count(), 0);
  lists.CopyListB(copy);
  EXPECT_EQ(copy.Count(), 0);

  lists.AddToListB(WideString(u"b2"));
  lists.Clear();
  // all still holds three strings here, so a count of 0 shows that taking empty lists clears it as
  // well.
  lists.TakeAll(all);
  EXPECT_EQ(all.Count(), 0);
}

TEST(LockedStringListsTest, ThreadsAddAtOnceWithoutLosingAString) {
  LockedStringLists lists;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&lists, t] {
      // Four threads with 500 adds each make the 2000 strings expected at the end, half of them in
      // each list.
      for (int i = 0; i < 500; ++i) {
        if (t % 2 == 0) {
          lists.AddToListA(WideString(u"a"));
        } else {
          lists.AddToListB(WideString(u"b"));
        }
      }
    });
  }
  GrowableArray<WideString> taken;
  int32 total = 0;
  // These takes may overlap the adds, and how many strings each one gets depends on timing; only
  // the sum is fixed.
  for (int i = 0; i < 20; ++i) {
    lists.TakeAll(taken);
    total += taken.Count();
  }
  // Joining comes before the last take, so that it collects whatever the threads added after the
  // loop.
  for (std::thread& thread : threads) thread.join();
  lists.TakeAll(taken);
  total += taken.Count();
  EXPECT_EQ(total, 2000);
}

}  // namespace
}  // namespace keel

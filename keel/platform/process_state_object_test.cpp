/*
 * Tests the text list under concurrent use on a local object, then the free functions on the
 * process-wide instance. That instance outlives each test, so tests using it must allow for what
 * others leave behind.
 */
#include "keel/platform/process_state_object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace keel {
namespace {

TEST(ProcessStateObjectTest, TextsAddedFromManyThreadsAreAllInTheCopy) {
  ProcessStateObject state;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      GrowableArray<WideString> copy;
      for (int i = 0; i < kEach; ++i) {
        // Lengths run from 1 to 7 and each text repeats its thread's letter, so thread 2 adds only
        // texts of "c".
        state.AddText(WideString(1 + i % 7, static_cast<char16>(u'a' + t)));
        state.CopyTextList(&copy);  // readers run beside the writers
      }
    });
  }
  for (auto& thread : threads) thread.join();
  GrowableArray<WideString> copy;
  state.CopyTextList(&copy);
  ASSERT_EQ(copy.Count(), kThreads * kEach);
  int perThread[kThreads] = {};
  // The first letter leads back to the thread, which exposes a lost or doubled text that the total
  // could hide.
  for (const WideString& text : copy) ++perThread[text.Chars()[0] - u'a'];
  for (int count : perThread) EXPECT_EQ(count, kEach);
}

TEST(ProcessStateObjectTest, TextCharsFollowThePathRootTextAndAreNeverNull) {
  ProcessStateObject& state = GetProcessStateObject();
  state.pathRootText.Clear(0);
  ASSERT_NE(ProcessStateTextChars(), nullptr);
  EXPECT_EQ(std::u16string(ProcessStateTextChars()), u"");
  state.pathRootText = WideString(u"/root/");
  // Compares addresses: the function must hand out the member's own characters, not a copy.
  EXPECT_EQ(ProcessStateTextChars(), state.pathRootText.Chars());
  EXPECT_EQ(std::u16string(ProcessStateTextChars()), u"/root/");
  state.pathRootText.Clear(0);
}

TEST(ProcessStateObjectTest, TheInstanceIsOneObjectAndItsListIsCopiedOut) {
  EXPECT_EQ(&GetProcessStateObject(), &GetProcessStateObject());
  GetProcessStateObject().AddText(WideString(u"first"));
  GrowableArray<WideString> copy;
  ProcessStateTextListCopy(&copy);
  // Earlier tests may have added texts, so only the last one is checked.
  ASSERT_GE(copy.Count(), 1);
  EXPECT_EQ(std::u16string(copy[copy.Count() - 1].Chars()), u"first");
}

}  // namespace
}  // namespace keel

/*
 * Runs the hooked text save against real files in a scratch directory. One recording hook is bound
 * to the global list, then four saves pair writable and unwritable paths with names the hook
 * claims or ignores. The results, the files and the hook's record are compared with what each
 * pairing should give.
 */
#include "keel/files/whole_file_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// Notes what it is told and claims the files whose names hold "kept".
struct SaveHook {
  void Saw(const char16* fileName, const WideString& text, int32* handled) {
    const std::u16string name(fileName);
    seen.push_back(name + u"=" + text.Chars());
    if (name.find(u"kept") != std::u16string::npos) ++*handled;
  }
  std::vector<std::u16string> seen;
};

TEST(SaveTextFileWithHooksTest, HooksSeeEverySaveAndAHandledSaveSucceedsEvenWhenWritingFails) {
  ScratchDirectory scratch;
  // This empty file later stands where a directory would have to be, which makes the saves below
  // it fail.
  scratch.Write("plain", "");
  SaveHook hook;
  TextSaveHooks().Add(TextSaveHookList::CallbackType::BindRawMethod(&hook, &SaveHook::Saw));

  const std::u16string good = scratch.Wide("out.ini");
  EXPECT_TRUE(SaveTextFileWithHooks(good.c_str(), WideString(u"[A]\nb=\u00e9")));
  EXPECT_EQ(scratch.Read("out.ini"), "[A]\nb=\xc3\xa9");

  // Below a plain file nothing can be written.
  const std::u16string keptBad = scratch.Wide("plain/kept.ini");
  const std::u16string bad = scratch.Wide("plain/lost.ini");
  EXPECT_TRUE(SaveTextFileWithHooks(keptBad.c_str(), WideString(u"x")));
  // Both writes below "plain" fail, so only the hook's claim on "kept" tells this result from the
  // one before.
  EXPECT_FALSE(SaveTextFileWithHooks(bad.c_str(), WideString(u"y")));

  // A handled save is still written.
  const std::u16string keptGood = scratch.Wide("kept.ini");
  EXPECT_TRUE(SaveTextFileWithHooks(keptGood.c_str(), WideString(u"z")));
  EXPECT_EQ(scratch.Read("kept.ini"), "z");

  EXPECT_EQ(hook.seen, (std::vector<std::u16string>{good + u"=[A]\nb=\u00e9", keptBad + u"=x",
                                                    bad + u"=y", keptGood + u"=z"}));
  // The hook lives on this stack frame while the list lasts as long as the process, so it must be
  // unbound before the test returns.
  EXPECT_EQ(TextSaveHooks().RemoveAllBoundTo(&hook), 1);
}

}  // namespace
}  // namespace keel

/*
 * These tests load real modules from a test directory and check when the holder keeps one, closes
 * it again or refuses it. Most go through KeepHolderIfHooked, which takes over a new holder and
 * answers either that holder or null. IsMapped then asks the dynamic loader whether the module is
 * really present in the process. Mappings are shared by the whole process, so a test that leaves a
 * module open would disturb the checks of later ones.
 */
#include "keel/startup/hook_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "keel/platform/module_loader.h"

namespace keel {
namespace {

const std::string kModules = KEEL_HOOK_MODULE_DIR;

WideString Wide(const std::string& text) {
  WideString out;
  // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const char c : text) out.AppendChar(static_cast<char16>(static_cast<unsigned char>(c)));
  return out;
}

// Whether the process has the module mapped now, without loading it.
bool IsMapped(const std::string& directory) {
  // RTLD_NOLOAD gives a handle only for a module that is already loaded, but that handle counts as
  // one more opening. The dlclose below gives it back, so that asking does not itself keep the
  // module mapped.
  void* handle = dlopen((directory + "/libkeel_hook.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(HookModuleTest, AModuleWithTheEntryIsKeptWithIt) {
  const std::string directory = kModules + "/with_entry";
  HookModuleHolder* holder =
      KeepHolderIfHooked(new HookModuleHolder, Wide(directory), WideString(kHookModuleName), kHookEntryName);
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(holder->Module(), nullptr);
  ASSERT_NE(holder->Entry(), nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(holder->Entry())(), 41);
  EXPECT_TRUE(IsMapped(directory));
  // Read before the delete, since the pointer is needed afterwards to close the module.
  void* module = holder->Module();
  delete holder;
  // The holder lets the module stay; the test closes its own opening.
  EXPECT_TRUE(IsMapped(directory));
  CloseModule(module);
}

TEST(HookModuleTest, AModuleWithoutTheEntryIsUnloadedAndTheHolderDeleted) {
  const std::string directory = kModules + "/without_entry";
  HookModuleHolder* holder =
      KeepHolderIfHooked(new HookModuleHolder, Wide(directory), WideString(kHookModuleName), kHookEntryName);
  EXPECT_EQ(holder, nullptr);
  EXPECT_FALSE(IsMapped(directory));

  HookModuleHolder kept;
  // Load sets its two fields only after both the module and the entry are found, so a failure
  // leaves the holder empty.
  EXPECT_FALSE(kept.Load(Wide(directory), WideString(kHookModuleName), kHookEntryName));
  EXPECT_EQ(kept.Module(), nullptr);
  EXPECT_EQ(kept.Entry(), nullptr);
}

TEST(HookModuleTest, NoModuleIsFoundOutsideAnAbsoluteDirectoryOrUnderAnotherName) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // From here the relative path "with_entry" names a directory that does have the module, so a
  // null answer shows that relative paths are refused, not merely that nothing was there.
  ASSERT_EQ(chdir(kModules.c_str()), 0);
  struct Case {
    const char* directory;
    const char16* name;
  };
  // "with_entry" holds the module relative to the working directory, and "" would leave the
  // search to the dynamic loader: neither is looked in.
  const Case cases[] = {{"with_entry", kHookModuleName},    {"./with_entry", kHookModuleName},
                        {"", kHookModuleName},              {"/nonexistent/keel", kHookModuleName},
                        {nullptr, u"no_such_hook"},         {nullptr, u"../with_entry/keel_hook"},
                        {nullptr, u""}};
  for (const Case& c : cases) {
    // A null directory stands for the real one, so that in those cases only the module name can be
    // the reason for the refusal.
    const std::string directory = c.directory != nullptr ? c.directory : kModules + "/with_entry";
    SCOPED_TRACE(directory);
    EXPECT_EQ(KeepHolderIfHooked(new HookModuleHolder, Wide(directory), WideString(c.name), kHookEntryName),
              nullptr);
  }
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_FALSE(IsMapped(kModules + "/with_entry"));
}

TEST(HookModuleTest, WithoutAHookBesideTheLibraryTheProcessHolderIsNull) {
  const WideString directory = LibraryModuleDirectory();
  ASSERT_FALSE(directory.IsEmpty());
  EXPECT_EQ(directory.Chars()[0], u'/');
  EXPECT_EQ(GetHookModuleHolder(), nullptr);
  // A second probe must change nothing: the holder is built only once, so the probe finds null and
  // returns at once.
  InitHookModuleAtStart();
  EXPECT_EQ(GetHookModuleHolder(), nullptr);
}

TEST(HookModuleDeathTest, AHolderThatKeepsAModuleRefusesASecond) {
  const WideString directory = Wide(kModules + "/with_entry");
  // The block runs in a child process, so the module it loads is never mapped in this one. The
  // first Load succeeds and the second stops at its check before opening anything.
  EXPECT_DEATH(
      {
        HookModuleHolder holder;
        holder.Load(directory, WideString(kHookModuleName), kHookEntryName);
        holder.Load(directory, WideString(kHookModuleName), kHookEntryName);
      },
      "already keeps a module");
}

}  // namespace
}  // namespace keel

/*
 * Checks the cached directory texts, the short name and the two directory operations against real
 * directories on disk. The fixture gives each case its own scratch user directories and empties
 * the cached texts before and after it, because they belong to the process and would otherwise
 * carry over from case to case. Cases that need a second computation within one body call Forget
 * themselves.
 */
#include "keel/files/process_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/files/file_service.h"
#include "keel/platform/process_state_object.h"
#include "keel/platform/user_directories.h"
#include "keel/startup/sequence/process_startup_testing.h"

namespace keel {
namespace {

namespace fs = std::filesystem;

std::u16string Text(const char16* text) { return std::u16string(text); }
std::u16string Text(const WideString& text) { return std::u16string(text.Chars()); }

class ProcessPathsTest : public testing::Test {
 protected:
  ProcessPathsTest() { Forget(); }
  ~ProcessPathsTest() override {
    Forget();
    // The alternative and the platform text are not members of the process state object, so Forget
    // does not reach them and each needs its own reset.
    SetFrameworkDirectoryAlternative(nullptr);
    SetPlatformSubdirectoryText(nullptr);
  }
  // The cached texts are filled once per process: each case starts from none.
  static void Forget() { GetProcessStateObject().ReleaseMembers(); }

  // Built before the constructor's body and destroyed after the destructor's, so the scratch
  // directories are in place whenever the fixture's own code runs.
  ScratchUserDirectories directories_;
};

// The place below the base directory is looked at first, so the case counts on there being no
// ../share/keel/config/ beside the test program.
TEST_F(ProcessPathsTest, TheFrameworkDirectoryIsTheFirstCandidateWithItsMarker) {
  const std::string alternative = directories_.Scratch().Path("framework") + "/";
  fs::create_directories(alternative + "config");
  // The temporary text is gone after this statement; the setter keeps a copy of its own.
  SetFrameworkDirectoryAlternative(WideString(alternative.c_str()).Chars());
  EXPECT_EQ(Text(FrameworkDirectoryPath()), Text(WideString(alternative.c_str())));

  // Neither candidate: the default, with one warning however often it is asked.
  Forget();
  // Only the marker goes and the alternative directory itself stays, which shows that the marker
  // decides.
  fs::remove_all(alternative + "config");
  RecordingLogDevice device;
  {
    ScopedErrorWarningDevice route(device);
    EXPECT_EQ(Text(FrameworkDirectoryPath()), Text(kFrameworkDirectory));
    // This call is answered from the kept default and does not search again, hence one warning and
    // not two.
    EXPECT_EQ(Text(FrameworkDirectoryPath()), Text(kFrameworkDirectory));
  }
  EXPECT_EQ(device.Count(kLogLevelWarning), 1);
}

TEST_F(ProcessPathsTest, CachedDirectoriesStayUntilForgottenOrReplaced) {
  WideString configured = UserConfigDirectory();
  configured.AppendPath(kConfiguredSubdirectory);
  EXPECT_EQ(Text(ConfiguredSubdirectoryPath()), Text(configured));

  WideString platform = UserCacheDirectory();
  platform.AppendPath(kPlatformSubdirectory);
  EXPECT_EQ(Text(PlatformSubdirectoryPath()), Text(platform));
  SetPlatformSubdirectoryText(u"/elsewhere/");
  EXPECT_EQ(Text(PlatformSubdirectoryPath()), u"/elsewhere/");
  // The argument points into the very string that would be replaced.
  SetPlatformSubdirectoryText(PlatformSubdirectoryPath());  // its own text: kept
  EXPECT_EQ(Text(PlatformSubdirectoryPath()), u"/elsewhere/");

  // A different user now: the kept texts stand until they are forgotten.
  ScratchUserDirectories other;
  EXPECT_EQ(Text(ConfiguredSubdirectoryPath()), Text(configured));
  // Two steps are needed: the empty text forgets the platform directory, and Forget empties the
  // configured one held in the process state object.
  SetPlatformSubdirectoryText(u"");
  Forget();
  EXPECT_NE(Text(ConfiguredSubdirectoryPath()), Text(configured));
  EXPECT_NE(Text(PlatformSubdirectoryPath()), Text(platform));
}

TEST_F(ProcessPathsTest, PlatformDirectoriesEndWithASeparator) {
  const struct {
    PlatformDirectory which;
    WideString directory;
  } cases[] = {{PlatformDirectory::kConfig, UserConfigDirectory()},
               {PlatformDirectory::kState, UserStateDirectory()},
               {PlatformDirectory::kCache, UserCacheDirectory()},
               {PlatformDirectory::kRuntime, UserRuntimeDirectory()}};
  for (const auto& c : cases) {
    // The old content shows that the result replaces the text and is not appended to it.
    WideString out(u"old");
    EXPECT_EQ(PlatformDirectoryWithSeparator(&out, c.which), &out);
    // Rebasing the expected path the same way lets the case hold wherever the scratch directories
    // lie relative to the base directory.
    WideString expected = FileService::Get()->RebasePath(c.directory.Chars());
    if (!expected.EndsWith(u"/", CaseMode::Sensitive)) expected.AppendChar(u'/');
    EXPECT_EQ(Text(out), Text(expected));
    EXPECT_TRUE(out.EndsWith(u"/", CaseMode::Sensitive));
  }
}

TEST_F(ProcessPathsTest, ThePlatformDirectoryIsMadeWithItsParents) {
  WideString deepPath = UserCacheDirectory();
  // None of the levels a, b and c exists yet, so one call has to make all three.
  deepPath.AppendPath(u"a/b/c/");
  const std::string deep = NarrowTestText(deepPath.Chars());
  SetPlatformSubdirectoryText(deepPath.Chars());
  ASSERT_FALSE(fs::exists(deep));
  EXPECT_TRUE(CreatePlatformDirectory());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(CreatePlatformDirectory());  // already there
  EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(ProcessPathsTest, TheShortNameTextHoldsAtMost126Units) {
  const std::u16string longest(126, u'n');
  SetShortNameText(longest.c_str());
  EXPECT_EQ(Text(ShortNameText()), longest);
  SetShortNameText(u"short");
  EXPECT_EQ(Text(ShortNameText()), u"short");
  {
    // Within this block a failed check throws, so the 127th unit can be tested without ending the
    // process.
    ScopedCheckThrows throws;
    const std::u16string tooLong(127, u'n');
    EXPECT_THROW(SetShortNameText(tooLong.c_str()), CheckFailedError);
  }
  SetShortNameText(nullptr);
  EXPECT_EQ(Text(ShortNameText()), u"");
}

TEST_F(ProcessPathsTest, TransientDirectoriesGoWithWhatTheyHoldAndNothingElse) {
  const std::string runtime = NarrowTestText(UserRuntimeDirectory().Chars());
  const std::string cache = NarrowTestText(UserCacheDirectory().Chars());
  for (const std::string& root : {runtime, cache}) {
    fs::create_directories(root + "transient/inner");
    std::ofstream(root + "transient/inner/file") << "x";
    // A neighbour of the transient directory, there to show that the removal does not take the
    // whole root.
    fs::create_directories(root + "kept");
  }
  RemoveTransientDirectories();
  for (const std::string& root : {runtime, cache}) {
    EXPECT_FALSE(fs::exists(root + "transient")) << root;
    EXPECT_TRUE(fs::exists(root + "kept")) << root;
  }
  RemoveTransientDirectories();  // nothing left to remove
}

}  // namespace
}  // namespace keel

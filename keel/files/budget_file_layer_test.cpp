#include "keel/files/budget_file_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/diagnostics/console/console_testing.h"
#include "keel/files/file_service.h"
#include "keel/files/open_file_registry.h"
#include "keel/strings/serial_stream.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// Two owners, "a" (directory a/) and "b" (directory b/), in a scratch directory, with a
// registry and a budget layer of their own. There is no task scheduler in this program, so
// rescans run at once.
class BudgetFileLayerTest : public ::testing::Test {
 protected:
  BudgetFileLayerTest() {
    scratch_.MakeDirectories("a/d");
    scratch_.MakeDirectories("b");
    scratch_.MakeDirectories("free");
    scratch_.MakeDirectories("src/sub");
    scratch_.MakeDirectories("zero");
    layer_.SetLowerLayer(GetPosixFileLayer());
  }
  void SetOwner(const char16* name, const std::string& directory, int64 limit) {
    GrowableArray<WideString> directories;
    directories.Add(WideString(At(directory).c_str()));
    registry_.SetOwner(name, limit, directories);
  }
  std::u16string At(const std::string& relative) const { return scratch_.Wide(relative); }
  int64 Total(const char16* owner) {
    const HashMap<WideString, BudgetUsage> usage = registry_.OwnerUsage();
    const BudgetUsage* found = usage.Find(WideString(owner));
    return found != nullptr ? found->totalBytes : -99;
  }
  // Writes count bytes in one new file through the layer; false when any step is refused.
  bool WriteFile(const std::string& relative, int64 count) {
    FileHandle* file = layer_.OpenForWrite(At(relative).c_str(), false, false);
    if (file == nullptr) return false;
    const std::string bytes(static_cast<size_t>(count), 'z');
    const bool written = file->Write(bytes.data(), count);
    delete file;
    return written;
  }

  ScratchDirectory scratch_;
  OpenFileRegistry registry_;
  BudgetFileLayer layer_{&registry_};
};

TEST_F(BudgetFileLayerTest, AnOwnerRefusesWritesPastItsLimit) {
  SetOwner(u"a", "a", 100);
  FileHandle* file = layer_.OpenForWrite(At("a/one").c_str(), false, false);
  ASSERT_NE(file, nullptr);
  const std::string bytes(90, 'x');
  EXPECT_TRUE(file->Write(bytes.data(), 90));
  EXPECT_EQ(Total(u"a"), 90);
  EXPECT_TRUE(file->Write(bytes.data(), 10));
  EXPECT_FALSE(file->Write(bytes.data(), 1));
  EXPECT_TRUE(registry_.IsOwnerFull(At("a/other").c_str()));
  // A budget spent exactly does not fail the flush of what fitted.
  EXPECT_TRUE(file->Flush(false));
  EXPECT_FALSE(file->Resize(101));
  delete file;
  EXPECT_EQ(scratch_.Read("a/one").size(), 100u);
  EXPECT_EQ(Total(u"a"), 100);

  EXPECT_EQ(layer_.OpenForWrite(At("a/two").c_str(), false, false), nullptr);
  EXPECT_FALSE(scratch_.Exists("a/two"));
  scratch_.Write("free/src", "12345");
  EXPECT_FALSE(layer_.CopyFile(At("a/copy").c_str(), At("free/src").c_str(), false, false));
  EXPECT_FALSE(layer_.RenameFile(At("a/moved").c_str(), At("free/src").c_str()));
  EXPECT_TRUE(scratch_.Exists("free/src"));

  // Outside every owner nothing is refused or recorded.
  EXPECT_TRUE(WriteFile("free/big", 500));
  EXPECT_EQ(Total(u"a"), 100);

  // Removing the file gives its bytes back.
  EXPECT_TRUE(layer_.RemoveFile(At("a/one").c_str()));
  EXPECT_EQ(Total(u"a"), 0);
  EXPECT_TRUE(WriteFile("a/two", 100));
}

TEST_F(BudgetFileLayerTest, SizesFollowRewritesResizesAndRewritesInPlace) {
  SetOwner(u"a", "a", -1);
  EXPECT_TRUE(WriteFile("a/f", 300000));  // no limit never refuses
  EXPECT_EQ(Total(u"a"), 300000);
  EXPECT_TRUE(WriteFile("a/f", 10));  // truncated and rewritten
  EXPECT_EQ(Total(u"a"), 10);

  FileHandle* file = layer_.OpenForWrite(At("a/f").c_str(), true, false);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("abcde", 5));
  EXPECT_EQ(Total(u"a"), 15);
  EXPECT_TRUE(file->Resize(4));
  EXPECT_EQ(Total(u"a"), 4);
  delete file;
  EXPECT_EQ(Total(u"a"), 4);
}

TEST_F(BudgetFileLayerTest, MovesAndCopiesCarrySizesBetweenOwners) {
  SetOwner(u"a", "a", 1000);
  SetOwner(u"b", "b", 1000);
  ASSERT_TRUE(WriteFile("a/f", 40));
  EXPECT_TRUE(layer_.RenameFile(At("b/f").c_str(), At("a/f").c_str()));
  EXPECT_EQ(Total(u"a"), 0);
  EXPECT_EQ(Total(u"b"), 40);

  EXPECT_TRUE(layer_.CopyFile(At("a/c").c_str(), At("b/f").c_str(), false, false));
  EXPECT_EQ(Total(u"a"), 40);
  // Copying over a recorded file records the new size, not the old one.
  scratch_.Write("free/big", std::string(300, 'q'));
  EXPECT_TRUE(layer_.CopyFile(At("a/c").c_str(), At("free/big").c_str(), false, false));
  EXPECT_EQ(Total(u"a"), 300);
}

// The file service saves through a temporary file put in place over the target: each save
// must leave the owner counting the file once, at its new size.
TEST_F(BudgetFileLayerTest, SavesThroughTheFileServiceCountTheFileOnce) {
  SetOwner(u"a", "a", 250);
  FileService service(&layer_, 0);
  const std::u16string path = At("a/saved");
  for (int32 save = 1; save <= 3; ++save) {
    SerialStream* writer = service.OpenWriter(path.c_str(), WriteFlags{});
    ASSERT_NE(writer, nullptr) << "save " << save;
    const std::string bytes(static_cast<size_t>(100 + save), 's');
    writer->Serialize(const_cast<char*>(bytes.data()), static_cast<int64>(bytes.size()));
    EXPECT_TRUE(writer->Close()) << "save " << save;
    delete writer;
    EXPECT_EQ(Total(u"a"), 100 + save) << "save " << save;
  }
  EXPECT_EQ(scratch_.Read("a/saved"), std::string(103, 's'));
}

// Paths are compared as the file system compares them: exactly.
TEST_F(BudgetFileLayerTest, PathsThatDifferInCaseAreTwoFiles) {
  SetOwner(u"a", "a", -1);
  ASSERT_TRUE(WriteFile("a/name", 10));
  ASSERT_TRUE(WriteFile("a/NAME", 20));
  EXPECT_EQ(Total(u"a"), 30);
  EXPECT_TRUE(layer_.RemoveFile(At("a/NAME").c_str()));
  EXPECT_EQ(Total(u"a"), 10);
  EXPECT_TRUE(scratch_.Exists("a/name"));
}

TEST_F(BudgetFileLayerTest, RescansFollowTheStorage) {
  SetOwner(u"a", "a", -1);
  ASSERT_TRUE(WriteFile("a/d/one", 10));
  ASSERT_TRUE(WriteFile("a/d/two", 20));
  ASSERT_TRUE(WriteFile("a/keep", 5));
  EXPECT_EQ(Total(u"a"), 35);
  EXPECT_TRUE(layer_.RemoveDirectoryTree(At("a/d").c_str()));
  EXPECT_EQ(Total(u"a"), 5);

  scratch_.Write("src/x", std::string(7, 'x'));
  scratch_.Write("src/sub/y", std::string(8, 'y'));
  EXPECT_TRUE(layer_.CopyTree(At("a/tree").c_str(), At("src").c_str(), false));
  EXPECT_EQ(Total(u"a"), 20);
}

TEST_F(BudgetFileLayerTest, TheDefaultOwnerTakesFilesOfNoOtherOwner) {
  SetOwner(u"a", "a", 50);
  registry_.SetDefaultOwnerName(u"a");
  EXPECT_TRUE(WriteFile("free/f", 30));
  EXPECT_EQ(Total(u"a"), 30);
  EXPECT_FALSE(WriteFile("free/g", 30));
  registry_.SetDefaultOwnerName(u"nobody");
  EXPECT_TRUE(WriteFile("free/h", 30));
  EXPECT_EQ(Total(u"a"), 30);
}

TEST_F(BudgetFileLayerTest, TheZeroFileCommandWritesOnlyBelowItsRoot) {
  const std::u16string root = At("zero");
  const struct {
    std::u16string path;
    std::u16string count;
    int64 expectedSize;  // -1: no file
  } cases[] = {
      {At("zero/f"), u"40000", 40000},  // two whole pieces and one part
      {At("zero/g"), u"16384", 16384},
      {At("zero/../escaped"), u"10", -1},
      {At("zeroes"), u"10", -1},
      {At("zero"), u"10", -1},
      {At("zero/none"), u"-5", -1},  // a count of 0 or less writes nothing
      {At("zero/empty"), u"0", -1},
      // A count that is not a whole number, or past the largest file, writes nothing either.
      {At("zero/text"), u"12abc", -1},
      {At("zero/word"), u"many", -1},
      {At("zero/huge"), u"99999999999", -1},
      {At("zero/past"), u"2147483648", -1},
      {At("zero/link/escaped"), u"10", -1},  // a link below the root leads out of it
      {At("zero/link"), u"10", -1},
  };
  scratch_.MakeDirectories("outside");
  ASSERT_TRUE(scratch_.Link("outside", "zero/link"));
  for (const auto& c : cases) {
    ConsoleArguments arguments;
    arguments.Add(WideString(c.path.c_str()));
    arguments.Add(WideString(c.count.c_str()));
    WriteZeroFile(arguments, root.c_str());
    EXPECT_EQ(GetPosixFileLayer()->FileByteCount(c.path.c_str()), c.expectedSize)
        << NarrowTestText(c.path.c_str());
  }
  EXPECT_FALSE(scratch_.Exists("outside/escaped"));
  EXPECT_EQ(scratch_.Read("zero/f"), std::string(40000, '\0'));
  ConsoleArguments tooFew;
  tooFew.Add(WideString(At("zero/h").c_str()));
  WriteZeroFile(tooFew, root.c_str());
  EXPECT_FALSE(scratch_.Exists("zero/h"));
}

// The usage list says when there is no owner, and lists owners by name.
TEST_F(BudgetFileLayerTest, TheUsageListNamesEveryOwnerOrSaysThereIsNone) {
  RecordingLogDevice none;
  PrintBudgetOwnerUsage(registry_, none);
  EXPECT_EQ(none.Texts(), std::vector<std::u16string>{u"No file budget owner exists."});
  SetOwner(u"b", "b", 2 * 1048576);
  SetOwner(u"a", "a", 1048576);
  ASSERT_TRUE(WriteFile("a/one", 524288));
  RecordingLogDevice two;
  PrintBudgetOwnerUsage(registry_, two);
  EXPECT_EQ(two.Texts(), (std::vector<std::u16string>{u"a: 0.50 MiB of 1.00 MiB",
                                                     u"b: 0.00 MiB of 2.00 MiB"}));
}

}  // namespace
}  // namespace keel

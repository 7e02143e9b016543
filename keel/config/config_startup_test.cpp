/*
 * Checks how the process start treats a configuration cache that is damaged, missing or written by
 * a store of origin 1. CacheBytes produces the bytes of a real cache, a test writes them to
 * cache.bin, whole or altered, and StartWithCache runs the start with that file on the command
 * line. The fixture sets the process's own store and names aside, because InitializeConfigStore
 * insists on finding no store.
 */
#include "keel/config/config_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/config/config_files_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/internal/main_log_capture.h"

namespace keel {
namespace {

// Starts the process's store as the host does, with the command line given; the store and the
// global file names are put back afterwards.
class ConfigCacheStartTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    previous_ = GlobalConfigStore;
    GlobalConfigStore = nullptr;
    for (int32 i = 0; i < kGlobalIniFileCount; ++i) savedNames_[i] = std::move(GlobalIniFileNames[i]);
  }
  void TearDown() override {
    // The shutdown clears the global names, so it has to come before the saved names are moved
    // back.
    if (GlobalConfigStore != nullptr) {
      GlobalConfigStore->origin = 1;  // a test's store writes nothing back
      ShutdownConfigStore();
    }
    GlobalConfigStore = previous_;
    for (int32 i = 0; i < kGlobalIniFileCount; ++i) GlobalIniFileNames[i] = std::move(savedNames_[i]);
    ConfigFilesTest::TearDown();
  }
  // A cache of one file, as the store writes it.
  std::string CacheBytes(uint8 origin) {
    IniStore store(origin);
    store.AddDocument(WideString(u"/x/Keel.ini"), CombinedDocument(u"[S]\nA=1\n[T]\nB=2\n"));
    store.fileOperationsDisabled = 1;
    GlobalIniFileNames[0] = WideString(u"/x/Keel.ini");
    store.SaveBinaryCache(File("cache.bin").Chars());
    // Set after the save, so the cache is written with the requested origin in place while the
    // local store's destructor writes nothing.
    store.origin = 1;
    GlobalIniFileNames[0].Clear();
    return scratch_.Read("cache.bin");
  }
  void StartWithCache() {
    WideString commandLine(u"test -ConfigCache=");
    const WideString cache = File("cache.bin");
    commandLine.AppendUnits(cache.Chars(), cache.Len());
    CommandLineSet(commandLine.Chars());
    InitializeConfigStore();
  }
  static int CountLines(ScopedMainLogCapture& capture, const char16* text) {
    int count = 0;
    for (const auto& line : capture.Texts()) count += line.find(text) != std::u16string::npos;
    return count;
  }

  IniStore* previous_ = nullptr;
  WideString savedNames_[kGlobalIniFileCount];
};

TEST_F(ConfigCacheStartTest, ADamagedCacheGivesOneErrorAndTheOrdinaryStart) {
  const std::string good = CacheBytes(0);
  std::string corruptCount = good;
  // Both ends of the four bytes are changed, so the count is huge in either byte order: a count of
  // 1 becomes 7F 00 00 7F, which is 2130706559.
  corruptCount[0] = '\x7f';  // the file count
  corruptCount[3] = '\x7f';
  // The last byte belongs to the name at index 0, which is serialized last, so the third case
  // fails only after the whole store has been read.
  const std::string damaged[] = {good.substr(0, 3), good.substr(0, good.size() / 2), good.substr(0, good.size() - 1),
                                 corruptCount};
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    scratch_.Write("cache.bin", bytes);
    // A new capture for each case keeps the count of "damaged" lines at one per start.
    ScopedMainLogCapture capture;
    StartWithCache();
    ASSERT_NE(GlobalConfigStore, nullptr);
    EXPECT_EQ(GlobalConfigStore->readyForUse, 1);
    EXPECT_EQ(GlobalConfigStore->origin, 0);  // filled from the files
    EXPECT_EQ(GlobalConfigStore->FindLoadedFile(WideString(u"/x/Keel.ini")), nullptr);
    EXPECT_EQ(CountLines(capture, u"damaged"), 1);
    GlobalConfigStore->origin = 1;
    // The next pass starts again, which needs the global store to be null.
    ShutdownConfigStore();
  }
}

TEST_F(ConfigCacheStartTest, AMissingCacheIsTold) {
  ScopedMainLogCapture capture;
  StartWithCache();
  ASSERT_NE(GlobalConfigStore, nullptr);
  EXPECT_EQ(GlobalConfigStore->origin, 0);
  int told = 0;
  capture.lines.ForEachLine([&](const BufferedLogLine& line) {
    told += line.level == 4 && std::u16string(line.text.Chars()).find(u"could not be read") != std::u16string::npos;
  });
  EXPECT_EQ(told, 1);
}

TEST_F(ConfigCacheStartTest, AStoreFromAnOrigin1CacheWritesNothing) {
  scratch_.Write("cache.bin", CacheBytes(1));
  StartWithCache();
  ASSERT_NE(GlobalConfigStore, nullptr);
  EXPECT_EQ(GlobalConfigStore->origin, 1);
  int32 value = 0;
  EXPECT_TRUE(GlobalConfigStore->GetInt(u"S", u"A", &value, WideString(u"/x/Keel.ini")));
  // With file operations enabled, origin 1 is left as the reason that the changed value reaches no
  // file.
  GlobalConfigStore->EnableFileOperations();
  GlobalConfigStore->SetString(u"S", u"A", u"2", WideString(u"/x/Keel.ini"));
  GlobalConfigStore->Flush(false, WideString());
  // Deleting the store is a second chance to write, so the file checks come after it.
  ShutdownConfigStore();
  EXPECT_FALSE(scratch_.Exists("x"));
  std::FILE* written = std::fopen("/x/Keel.ini", "rb");
  EXPECT_EQ(written, nullptr);
  if (written != nullptr) std::fclose(written);
}

}  // namespace
}  // namespace keel

// The smaller members of the store: the memory table, the existence hooks, the fixed settings
// of the main file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "keel/config/config_file_io.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_loading.h"
#include "keel/config/main_config_values.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

// The number in the second column of a table line.
long long InUseOf(const std::u16string& line) {
  // The first blank is taken as the end of the first column, so file names used in these tests
  // must not contain blanks.
  std::string narrow(line.begin(), line.end());
  size_t at = narrow.find(' ');
  while (at < narrow.size() && narrow[at] == ' ') ++at;
  // The conversion stops at the first character that is not a digit, which leaves the later
  // columns out.
  return std::stoll(narrow.substr(at));
}

// An empty store still prints three lines: title, header and total. Searching backwards from
// position 0 can match at the start alone, so rfind(...) == 0 means "begins with".
TEST(ConfigMemoryUsageTest, EmptyStoreGivesTitleHeaderAndItsOwnStorage) {
  IniStore store(1);
  RecordingLogDevice output;
  store.DumpMemoryUsage(output);
  const std::vector<std::u16string> lines = output.Texts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"Memory used by the configuration files:");
  EXPECT_EQ(lines[1].rfind(u"File", 0), 0u);
  EXPECT_EQ(lines[2].rfind(u"Total", 0), 0u);
}

// The files are added as small, large, middle, so neither the order of adding nor its reverse
// would pass for the sorted one. Six lines are the title, the header, three files and the total.
TEST(ConfigMemoryUsageTest, FilesComeLargestFirstAndTheTotalAddsThemUp) {
  IniStore store(1);
  store.AddDocument(WideString(u"/nowhere/Small.ini"), CombinedDocument(u"[S]\nA=1\n"));
  store.AddDocument(WideString(u"/nowhere/Large.ini"),
                    CombinedDocument(u"[S]\nA=1\nB=a much longer value than the others\nC=3\n[T]\nD=4\n"));
  store.AddDocument(WideString(u"/nowhere/Middle.ini"), CombinedDocument(u"[S]\nA=1\nB=2\n"));
  RecordingLogDevice output;
  store.DumpMemoryUsage(output);
  const std::vector<std::u16string> lines = output.Texts();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2].rfind(u"/nowhere/Large.ini", 0), 0u);
  EXPECT_EQ(lines[3].rfind(u"/nowhere/Middle.ini", 0), 0u);
  EXPECT_EQ(lines[4].rfind(u"/nowhere/Small.ini", 0), 0u);
  const long long files = InUseOf(lines[2]) + InUseOf(lines[3]) + InUseOf(lines[4]);
  EXPECT_GT(InUseOf(lines[5]), files);  // the store's own storage comes on top
  // Every row is as wide as the header.
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), lines[1].size());
}

// The store's own storage counts its bucket block as it is: a map of many files keeps a filter
// beside each bucket head.
TEST(ConfigMemoryUsageTest, TheStoresBucketsCountAtTheirRealSize) {
  IniStore store(1);
  RecordingLogDevice before;
  store.DumpMemoryUsage(before);
  const int64 sizeBefore = store.GetMemorySize();
  ASSERT_EQ(store.files.BucketBytes(), 0);
  // Twice the threshold makes certain that the filter exists, and the check after it confirms
  // this. Since the map had no bucket bytes before, the whole growth of both totals must equal
  // BucketBytes().
  ASSERT_TRUE(store.files.ReserveBuckets(2 * IniStore::FileMap::kFilterMinBuckets, false));
  ASSERT_TRUE(store.files.HasBucketFilter());
  RecordingLogDevice after;
  store.DumpMemoryUsage(after);
  EXPECT_EQ(InUseOf(after.Texts().back()) - InUseOf(before.Texts().back()), store.files.BucketBytes());
  EXPECT_EQ(store.GetMemorySize() - sizeBefore, store.files.BucketBytes());
}

TEST(ConfigMemoryUsageTest, RecordsSortByInUseThenAllocated) {
  GrowableArray<ConfigMemoryUsageRecord> records;
  // The first pair spells out its type, which the other braced values then take. The two records
  // with 10 in use arrive with the smaller allocation first, so the sort has to swap them; 20 with
  // nothing allocated must still lead.
  for (const auto& [inUse, allocated] : {std::pair<int64, uint64>{10, 5}, {10, 7}, {20, 0}}) {
    ConfigMemoryUsageRecord record;
    record.inUse = inUse;
    record.allocated = allocated;
    records.Add(record);
  }
  SortConfigMemoryUsage(records);
  EXPECT_EQ(records[0].inUse, 20);
  EXPECT_EQ(records[1].allocated, 7u);
  EXPECT_EQ(records[2].allocated, 5u);
}

// Reads of a filled store from many threads at once change nothing they share.
TEST(ConfigConcurrentReadsTest, EightThreadsReadTheSameStore) {
  IniStore store(1);
  const WideString file(u"/nowhere/Shared.ini");
  store.AddDocument(file, CombinedDocument(u"[S]\nInt=42\nFlag=true\nFloat=2.5\nText=words\n"));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock. The vector must keep its
  // size while the threads run, as they hold a reference to it.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it. The store, file name and
    // counters are captured by reference and outlive the threads thanks to the join below.
    threads.emplace_back([&store, &file, &wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        int32 value = 0;
        bool flag = false;
        float number = 0;
        WideString text;
        // The last read asks for a missing key and must fail; value is compared with 42
        // afterwards, so this also checks that a failed read leaves its output untouched.
        const bool found = store.GetInt(u"S", u"Int", &value, file) && store.GetBool(u"S", u"Flag", &flag, file) &&
                           store.GetFloat(u"S", u"Float", &number, file) &&
                           store.GetString(u"S", u"Text", &text, file) && !store.GetInt(u"S", u"Missing", &value, file);
        if (!found || value != 42 || !flag || number != 2.5f || text.Len() != 5) ++wrong[size_t(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
}

TEST(ConfigFileExistsHooksTest, AHookCountingAFileMakesTheLayersLoadIt) {
  const WideString file(u"/nowhere/hooked/Layer.ini");
  EXPECT_FALSE(ConfigFileExists(file.Chars()));
  // Raising the count is what makes the file exist for ConfigFileExists; the text hook supplies
  // the content separately. Both compare the name first, because the lists are shared and other
  // files may pass through them.
  UniqueHandle exists = ConfigFileExistsHooks().Add(Callback<void(const char16*, int32*)>::BindLambda(
      [&](const char16* name, int32* count) {
        if (WideString::Equals(WideString(name), file, false)) ++*count;
      }));
  UniqueHandle text = ConfigFileTextHooks().Add(Callback<bool(const char16*, WideString*)>::BindLambda(
      [&](const char16* name, WideString* out) {
        if (!WideString::Equals(WideString(name), file, false)) return true;
        *out = WideString(u"[S]\nA=hooked\n");
        return true;
      }));
  EXPECT_TRUE(ConfigFileExists(file.Chars()));
  IniFileHierarchy hierarchy;
  hierarchy.AddStaticLayer({file, 0, WideString()}, 0, 0, 0);
  IniDocument document;
  // LoadLayers also returns true when no optional layer exists, so the value read on the next line
  // is the real proof that the hooked text was loaded.
  EXPECT_TRUE(LoadLayers(hierarchy, &document));
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), std::vector<std::u16string>{u"hooked"});
  // The lambdas refer to the local file name, so they must leave the global lists before the test
  // returns. The checks above are EXPECT, not ASSERT, so a failing one still reaches this point.
  ConfigFileExistsHooks().RemoveByHandle(exists);
  ConfigFileTextHooks().RemoveByHandle(text);
  EXPECT_FALSE(ConfigFileExists(file.Chars()));
}

// The text that was in the string before is replaced, not extended, and the function returns the
// pointer it was given.
TEST(MainConfigValuesTest, PlatformTextFollowsTheFixedName) {
  WideString out(u"old");
  EXPECT_EQ(AppendPlatformTextToFixedName(&out), &out);
  EXPECT_EQ(Units(out), u"PlatformSettings:Linux64");
}

// The value is remembered outside the store, so this needs the first read in the process to happen
// here. The store's change to 4 therefore goes unseen, while WriteMainConfigFloat changes the
// remembered value and the store together. 2.5, 4 and 0.75 are exact in binary, so plain
// comparison works.
TEST(MainConfigValuesTest, TheFloatIsReadOnceAndAWriteReplacesIt) {
  IniStore store(1);
  const WideString file(u"/nowhere/Main.ini");
  store.AddDocument(file, CombinedDocument(u"[Core.System]\nDefaultScale=2.5\n"));
  // The global pointer is about to refer to a store on this stack frame, so the old pointer and
  // file name are put back at the end.
  IniStore* previous = GlobalConfigStore;
  const WideString previousName = GlobalIniFileNames[0];
  GlobalConfigStore = &store;
  GlobalIniFileNames[0] = file;
  EXPECT_EQ(ReadMainConfigFloatOnce(), 2.5f);
  store.SetString(u"Core.System", u"DefaultScale", u"4", file);
  EXPECT_EQ(ReadMainConfigFloatOnce(), 2.5f);  // read once
  WriteMainConfigFloat(0.75f);
  EXPECT_EQ(ReadMainConfigFloatOnce(), 0.75f);
  float stored = 0;
  EXPECT_TRUE(store.GetFloat(u"Core.System", u"DefaultScale", &stored, file));
  EXPECT_EQ(stored, 0.75f);
  GlobalConfigStore = previous;
  GlobalIniFileNames[0] = previousName;
}

}  // namespace
}  // namespace keel

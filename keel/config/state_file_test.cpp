#include "keel/config/state_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keel/config/config_files_testing.h"
#include "keel/strings/memory_stream.h"

namespace keel {
namespace {

class StateFileTest : public ConfigFilesTest {
 protected:
  static StateFileRecord Sample() {
    StateFileRecord record;
    record.headerName = WideString(u"abc");
    record.secondText = WideString(u"caf\u00e9");  // any unit above 127 stores the text as UTF-16
    StateFileEntry entry;
    entry.valueA = -5;
    entry.valueB = int64{1} << 40;
    entry.valueC = 7;
    entry.items.Add(StateFileItem{1, 2, 3, 4});
    entry.items.Add(StateFileItem{-1, -2, -3, -4});
    record.entries.Add(entry);
    record.entries.Add(StateFileEntry{});  // an entry without items
    record.names.Add(WideString(u"first"));
    record.names.Add(WideString());
    return record;
  }
  WideString Base() const { return Dir("states"); }
  std::string FilePath() const { return "states/tool/StateFile.data"; }
  static std::vector<uint8> Bytes(StateFileRecord record) {
    GrowableArray<uint8> bytes;
    {
      MemoryWriterStream writer(bytes);
      SerializeStateFileRecord(writer, record);
    }
    return std::vector<uint8>(bytes.Data(), bytes.Data() + bytes.Count());
  }
  void WriteBytes(const std::vector<uint8>& bytes) {
    scratch_.MakeDirectories("states/tool");
    scratch_.Write(FilePath(), std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(StateFileTest, SavedRecordsLoadBackForTheirOwner) {
  ASSERT_TRUE(SaveStateFile(Base(), WideString(u"tool"), Sample()));
  StateFileRecord loaded;
  EXPECT_TRUE(LoadStateFile(Base(), WideString(u"tool"), WideString(u"ABC"), &loaded));
  EXPECT_EQ(Units(loaded.secondText), u"caf\u00e9");
  ASSERT_EQ(loaded.entries.Count(), 2);
  EXPECT_EQ(loaded.entries[0].valueB, int64{1} << 40);
  ASSERT_EQ(loaded.entries[0].items.Count(), 2);
  EXPECT_EQ(loaded.entries[0].items[1].itemC, -3);
  EXPECT_EQ(loaded.entries[1].items.Count(), 0);
  ASSERT_EQ(loaded.names.Count(), 2);
  EXPECT_EQ(Units(loaded.names[0]), u"first");

  // Another owner's name: false, but what was read is there.
  StateFileRecord other;
  EXPECT_FALSE(LoadStateFile(Base(), WideString(u"tool"), WideString(u"abd"), &other));
  EXPECT_EQ(Units(other.headerName), u"abc");
  EXPECT_FALSE(LoadStateFile(Base(), WideString(u"tool"), WideString(), &other));

  // An empty header name is accepted only by an empty expected name.
  StateFileRecord unnamed = Sample();
  unnamed.headerName.Clear();
  ASSERT_TRUE(SaveStateFile(Base(), WideString(u"tool"), unnamed));
  EXPECT_TRUE(LoadStateFile(Base(), WideString(u"tool"), WideString(), &other));
  EXPECT_FALSE(LoadStateFile(Base(), WideString(u"tool"), WideString(u"abc"), &other));
}

TEST_F(StateFileTest, TheFileIsExactlyTheStreamForm) {
  ASSERT_TRUE(SaveStateFile(Base(), WideString(u"tool"), Sample()));
  const std::string file = scratch_.Read(FilePath());
  const std::vector<uint8> expected = Bytes(Sample());
  EXPECT_EQ(std::vector<uint8>(file.begin(), file.end()), expected);
  // "abc": length 4 (the terminator counted), positive for 8-bit characters.
  ASSERT_GE(file.size(), 8u);
  int32 length = 0;
  std::memcpy(&length, file.data(), 4);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(file.substr(4, 4), std::string("abc\0", 4));
}

TEST_F(StateFileTest, DamagedFilesNeverFillTheRecord) {
  const std::vector<uint8> good = Bytes(Sample());
  // Every truncation of a good file fails without touching the record.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    WriteBytes(std::vector<uint8>(good.begin(), good.begin() + cut));
    StateFileRecord out;
    out.secondText = WideString(u"kept");
    EXPECT_FALSE(LoadStateFile(Base(), WideString(u"tool"), WideString(u"abc"), &out)) << cut;
    EXPECT_EQ(Units(out.secondText), u"kept") << cut;
  }
  // Counts: negative, and larger than the bytes that follow.
  const size_t entryCountAt = 8 + 4 + 10;  // "abc" (4 + 4), "café" (4 + 5 units of 2)
  struct Row {
    const char* name;
    size_t at;
    int32 count;
  };
  const Row rows[] = {
      {"negative entry count", entryCountAt, -1},
      {"more entries than bytes", entryCountAt, 419429},
      {"negative item count", entryCountAt + 4 + 20, -1},
      {"more items than bytes", entryCountAt + 4 + 20, 524288},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8> bytes = good;
    std::memcpy(bytes.data() + row.at, &row.count, 4);
    WriteBytes(bytes);
    StateFileRecord out;
    EXPECT_FALSE(LoadStateFile(Base(), WideString(u"tool"), WideString(u"abc"), &out));
    EXPECT_EQ(out.entries.Count(), 0);
  }
  // The entry limit the stream enforces on files, from both sides: entries of 24 bytes each.
  for (const int32 count : {419430, 419431}) {
    SCOPED_TRACE(count);
    std::vector<uint8> bytes = Bytes(StateFileRecord());
    const size_t countAt = 8;  // two empty texts
    std::memcpy(bytes.data() + countAt, &count, 4);
    bytes.insert(bytes.begin() + countAt + 4, size_t(count) * 24, uint8(0));
    WriteBytes(bytes);
    StateFileRecord out;
    EXPECT_EQ(LoadStateFile(Base(), WideString(u"tool"), WideString(), &out), count == 419430);
    EXPECT_EQ(out.entries.Count(), count == 419430 ? count : 0);
  }
  // The item limit of one entry, from both sides: items of 24 bytes each.
  for (const int32 count : {524288, 524289}) {
    SCOPED_TRACE(count);
    StateFileRecord one;
    one.entries.Add(StateFileEntry{});
    std::vector<uint8> bytes = Bytes(one);
    const size_t countAt = 8 + 4 + 20;  // two empty texts, the entry count, the entry's numbers
    std::memcpy(bytes.data() + countAt, &count, 4);
    bytes.insert(bytes.begin() + countAt + 4, size_t(count) * 24, uint8(0));
    WriteBytes(bytes);
    StateFileRecord out;
    EXPECT_EQ(LoadStateFile(Base(), WideString(u"tool"), WideString(), &out), count == 524288);
  }
  // A missing and an empty file.
  StateFileRecord out;
  EXPECT_FALSE(LoadStateFile(Base(), WideString(u"none"), WideString(u"abc"), &out));
  WriteBytes({});
  EXPECT_FALSE(LoadStateFile(Base(), WideString(u"tool"), WideString(u"abc"), &out));
}

TEST_F(StateFileTest, SubjectsStayInsideTheBaseDirectoryAndFailedSavesKeepTheOldFile) {
  for (const char16* subject : {u"../escape", u"/abs", u"a/../../b", u""}) {
    StateFileRecord out;
    EXPECT_FALSE(SaveStateFile(Base(), WideString(subject), Sample())) << Units(WideString(subject)).size();
    EXPECT_FALSE(LoadStateFile(Base(), WideString(subject), WideString(u"abc"), &out));
  }
  EXPECT_FALSE(scratch_.Exists("escape"));
  // The state directory is the base when none is given.
  ASSERT_TRUE(SaveStateFile(WideString(), WideString(u"tool"), Sample()));
  EXPECT_TRUE(scratch_.Exists("state/keel/tool/StateFile.data"));

  ASSERT_TRUE(SaveStateFile(Base(), WideString(u"tool"), Sample()));
  const std::string before = scratch_.Read(FilePath());
  // A directory where the temporary file would go makes the save fail.
  scratch_.MakeDirectories("blocked");
  scratch_.Write("blocked/tool", "a file where the sub-directory should be");
  EXPECT_FALSE(SaveStateFile(Dir("blocked"), WideString(u"tool"), Sample()));
  EXPECT_EQ(scratch_.Read(FilePath()), before);
}

}  // namespace
}  // namespace keel

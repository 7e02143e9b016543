/*
 * Saves objects to memory and loads them into fresh ones to check nested baselines, rebuilt
 * buckets and the byte order of flags, then feeds the reader streams that are cut short, claim too
 * many elements or nest too deep. The last test goes through a real cache file and the start-up
 * path. It therefore works on the process-wide store pointer and file names, and has to put back
 * or clear them itself.
 */
#include "keel/config/ini_binary.h"

#include <gtest/gtest.h>

#include <cstring>

#include "keel/config/config_files_testing.h"
#include "keel/config/config_startup.h"
#include "keel/config/ini_store.h"
#include "keel/strings/memory_stream.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

GrowableArray<uint8> Saved(IniDocument& document) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  SerializeIniDocument(writer, document);
  return bytes;
}

TEST(IniBinaryTest, DocumentsReadBackWithTheirBaselines) {
  IniDocument document = CombinedDocument(u"[S]\n.K=1\n.K=%BASEDIR%x\n@Items=Id\n[T]\n*Rule=Field\nV=2\n");
  document.name = NameValue::FromText(u"Demo");
  document.firstDirectory = WideString(u"/first/");
  document.hierarchy.AddDynamicLayer({WideString(u"/a.ini"), 1, WideString(u"extra")});
  document.baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[S]\nK=base\n"));
  document.baselineDocument->baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[Z]\nK=0\n"));
  GrowableArray<uint8> bytes = Saved(document);

  int created = 0;
  // Registered after the source documents were made and removed right after the load, so it counts
  // only back and the two baselines that loading creates: 3.
  const UniqueHandle handle = IniDocumentCreatedCallbacks().Add(
      Callback<void(IniDocument*)>::BindLambda([&created](IniDocument*) { ++created; }));
  IniDocument back;
  MemoryReaderStream reader(bytes);
  SerializeIniDocument(reader, back);
  IniDocumentCreatedCallbacks().RemoveByHandle(handle);
  ASSERT_FALSE(reader.HasError());
  EXPECT_EQ(reader.RemainingBytes(), 0);
  EXPECT_EQ(created, 3);

  EXPECT_TRUE(IniSectionMap::Equals(back.sections, document.sections));
  EXPECT_EQ(ValuesOf(back, u"S", u"K"), ValuesOf(document, u"S", u"K"));
  // The resolved text is not saved, so finding one shows that loading expanded the macros again.
  EXPECT_FALSE(back.FindSection(WideString(u"S"))->FindFirst(NameValue::FromText(u"K"))->resolvedText.IsEmpty());
  EXPECT_EQ(back.FindSection(WideString(u"S"))->elementKeys.Count(), 1);
  EXPECT_EQ(back.suffixElementKeys.Count(), 1);
  EXPECT_EQ(back.changed, 1);
  EXPECT_EQ(back.name, document.name);
  // The first dynamic layer takes the key after lastKey, which therefore stood at 80599 before;
  // the same number finds the layer.
  EXPECT_EQ(back.hierarchy.lastKey, 80600);
  EXPECT_EQ(back.hierarchy.layers.Find(80600)->required, 1);
  EXPECT_EQ(Units(back.firstDirectory), u"/first/");
  ASSERT_NE(back.baselineDocument, nullptr);
  ASSERT_NE(back.baselineDocument->baselineDocument, nullptr);
  EXPECT_EQ(ValuesOf(*back.baselineDocument->baselineDocument, u"Z", u"K"), Values{u"0"});
}

TEST(IniBinaryTest, BucketsAreRebuiltForTheLiveCount) {
  // Pairs of live count and expected buckets. 17 and 18 lie on either side of a step: 16 buckets
  // still do for 17 elements, while 18 take 32.
  for (const auto& [count, buckets] : {std::pair{3, 1}, {5, 16}, {17, 16}, {18, 32}}) {
    IniSection section;
    // Two entries too many are added and then removed, so the saved section has two free slots.
    // Were the slots counted in place of the live entries, the checks on the count would fail.
    for (int32 i = 0; i < count + 2; ++i) section.Add(NameValue::FromText(u"K"), SettingValue(u"v"));
    section.entries.RemoveById(0);
    section.entries.RemoveById(1);
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    SerializeIniSection(writer, section);
    IniSection back;
    MemoryReaderStream reader(bytes);
    SerializeIniSection(reader, back);
    EXPECT_EQ(back.entries.Count(), count);
    // The elements are packed on loading, so the two holes are gone.
    EXPECT_EQ(back.entries.GetSlots().FreeSlotCount(), 0);
    EXPECT_EQ(back.entries.BucketCount(), buckets) << count;
  }
}

// A flag word that was swapped like other numbers would read back here as 0x01000000.
TEST(IniBinaryTest, FlagsAreNativeWordsWhateverTheByteOrder) {
  IniDocument document;
  document.changed = 1;
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetFlag(kSerialByteSwap, true);
  SerializeIniDocument(writer, document);
  // The empty section map's count (4 bytes), then changed as a native 1.
  int32 word = 0;
  std::memcpy(&word, bytes.Data() + 4, 4);
  EXPECT_EQ(word, 1);
}

TEST(IniBinaryTest, DamagedStreamsFailCleanly) {
  IniDocument document = CombinedDocument(u"[S]\nA=1\nB=2\n[T]\nC=3\n");
  // The document gets a copy of itself as its baseline, so the cuts also fall inside a nested
  // document.
  document.baselineDocument = std::make_unique<IniDocument>(document);
  const GrowableArray<uint8> bytes = Saved(document);
  // Every truncation, and a huge count at the front.
  for (int32 cut = 0; cut < bytes.Count(); ++cut) {
    // A cut of 0 gives an empty stream, which must fail too, as even an empty document takes
    // bytes.
    IniDocument back;
    MemoryReaderStream reader(bytes.Data(), cut);
    SerializeIniDocument(reader, back);
    EXPECT_TRUE(reader.HasError()) << cut;
  }
  GrowableArray<uint8> huge(bytes);
  // The first 4 bytes are the number of sections. So many cannot fit in the bytes left, and the
  // load has to fail before it adds one.
  const int32 count = 0x7fffffff;
  std::memcpy(huge.Data(), &count, 4);
  IniDocument back;
  MemoryReaderStream reader(huge);
  SerializeIniDocument(reader, back);
  EXPECT_TRUE(reader.HasError());
  EXPECT_EQ(back.sections.Count(), 0);
}

TEST(IniBinaryTest, BaselinesNestedTooDeeplyFailTheStream) {
  // hasBaseline = 1 over and over: every level is an empty document that has a baseline.
  IniDocument empty;
  // The bytes of a document without a baseline, from which each nested level is built.
  GrowableArray<uint8> level = Saved(empty);
  GrowableArray<uint8> bytes;
  for (int32 i = 0; i < 200; ++i) {
    // The fields before hasBaseline, then hasBaseline = 1.
    const int32 prefix = level.Count() - 16;  // before hasBaseline, the two texts and a count
    for (int32 j = 0; j < prefix; ++j) bytes.Add(level[j]);
    const int32 one = 1;
    for (int32 j = 0; j < 4; ++j) bytes.Add(reinterpret_cast<const uint8*>(&one)[j]);
  }
  // Zeros stand for the innermost document and for the fields after each baseline. Those take 12
  // bytes a level, 200 * 12 = 2400 in all, so the stream does not run out first and the failure
  // comes from the depth.
  for (int32 j = 0; j < 4000; ++j) bytes.Add(0);
  IniDocument back;
  MemoryReaderStream reader(bytes);
  SerializeIniDocument(reader, back);
  EXPECT_TRUE(reader.HasError());
}

class StoreCacheTest : public ConfigFilesTest {};

TEST_F(StoreCacheTest, CacheRestoresTheStoreAndItsFileNames) {
  IniStore store(0);
  store.AddDocument(WideString(u"/x/Keel.ini"), CombinedDocument(u"[S]\nA=1\n"));
  store.fileOperationsDisabled = 1;
  // Each name ends in its index, so a name restored to the wrong place would show.
  for (int32 i = 0; i < kGlobalIniFileCount; ++i) {
    GlobalIniFileNames[i] = WideString(u"/x/name");
    GlobalIniFileNames[i].AppendInt(i);
  }
  const WideString cache = File("cache.bin");
  store.SaveBinaryCache(cache.Chars());
  // Set after the save, so the cache still holds the earlier 0.
  store.origin = 1;  // nothing to write back at the end of the test
  for (WideString& name : GlobalIniFileNames) name.Clear();

  // InitializeConfigStore sets the global pointer, so the current store is put aside here and
  // restored at the end.
  IniStore* previous = GlobalConfigStore;
  GlobalConfigStore = nullptr;
  WideString commandLine(u"test -ConfigCache=");
  commandLine.AppendUnits(cache.Chars(), cache.Len());
  // The cache path reaches the start-up code through the command line, which must be set before
  // that code runs.
  CommandLineSet(commandLine.Chars());
  InitializeConfigStore();
  IniStore* restored = GlobalConfigStore;
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->readyForUse, 1);
  EXPECT_EQ(restored->origin, 0);  // the origin the cache holds
  EXPECT_EQ(restored->fileOperationsDisabled, 1);
  EXPECT_EQ(Units(GlobalIniFileNames[13]), u"/x/name13");
  EXPECT_EQ(Units(GlobalIniFileNames[0]), u"/x/name0");
  EXPECT_TRUE(GlobalIniFileNames[14].IsEmpty());
  int32 value = 0;
  // The document was added as Keel.ini: file names are found without regard to case.
  EXPECT_TRUE(restored->GetInt(u"S", u"A", &value, WideString(u"/x/KEEL.ini")));
  EXPECT_EQ(value, 1);
  // Has to come before the delete, for the same reason as with the first store.
  restored->origin = 1;
  delete restored;
  GlobalConfigStore = previous;
  for (WideString& name : GlobalIniFileNames) name.Clear();
}

}  // namespace
}  // namespace keel

#include "keel/config/ini_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keel/base/name_value.h"
#include "keel/config/config_testing.h"
#include "keel/config/lookup_hints.h"
#include "keel/diagnostics/internal/main_log_capture.h"

namespace keel {
namespace {

// A store of origin 1 (nothing is written back) holding one document under kFile.
class StoreReadsTest : public ::testing::Test {
 protected:
  const WideString kFile{u"/nowhere/Reads.ini"};

  void SetUp() override {
    store_.AddDocument(kFile, CombinedDocument(u"[Numbers]\n"
                                               u"Int= 42 apples\nNegative=-7\nFloat=2.5\nNoNumber=abc\n"
                                               u".Multi=1\n.Multi=2\n"
                                               u"[Flags]\nYes=YES\nOff=off\nNumber=3\n"
                                               u"[Shapes]\nColor=(R=10,G=20,B=30)\nColorA=(R=1,G=2,B=3,A=4)\n"
                                               u"Partial=(G=2,B=3)\nV2=(X=1,Y=2)\nV4=(X=1,Y=2,Z=3)\n"
                                               u"Rot=(P=1,Y=2,R=3)\nTokens=one \"two three\" four\n"
                                               u"[Empty]\n"
                                               u"[PlatformOnly]\nK=1\n"
                                               u"[Group:Red]\n[Other:red]\n[Group:Blue]\n"));
    handle_ = ConfigValueReadCallbacks().Add(Callback<void(const WideString&, const char16*, const char16*)>::BindLambda(
        [this](const WideString&, const char16* section, const char16* key) {
          reads_.push_back(std::u16string(section) + u"/" + key);
        }));
  }
  void TearDown() override { ConfigValueReadCallbacks().RemoveByHandle(handle_); }

  IniStore store_{1};
  UniqueHandle handle_ = 0;
  std::vector<std::u16string> reads_;
};

TEST_F(StoreReadsTest, NumbersAndMisses) {
  int32 value = -1;
  EXPECT_TRUE(store_.GetInt(u"Numbers", u"Int", &value, kFile));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(store_.GetInt(u"numbers", u"NoNumber", &value, kFile));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(store_.GetInt(u"Numbers", u"Multi", &value, kFile));
  EXPECT_EQ(value, 2);  // the newest value
  float f = 0;
  EXPECT_TRUE(store_.GetFloat(u"Numbers", u"Float", &f, kFile));
  EXPECT_EQ(f, 2.5f);

  value = 99;
  EXPECT_FALSE(store_.GetInt(u"Numbers", u"Missing", &value, kFile));
  EXPECT_FALSE(store_.GetInt(u"Empty", u"Int", &value, kFile));
  EXPECT_FALSE(store_.GetInt(u"NoSection", u"Int", &value, kFile));
  EXPECT_FALSE(store_.GetInt(u"Numbers", u"Int", &value, WideString(u"/nowhere/Other.ini")));
  EXPECT_EQ(value, 99);
  EXPECT_EQ(reads_, (std::vector<std::u16string>{u"Numbers/Int", u"numbers/NoNumber", u"Numbers/Multi",
                                                 u"Numbers/Float"}));
}

TEST_F(StoreReadsTest, Booleans) {
  struct Case {
    const char16* key;
    bool value;
  };
  for (const Case& c : {Case{u"Yes", true}, Case{u"Off", false}, Case{u"Number", true}}) {
    bool value = !c.value;
    EXPECT_TRUE(store_.GetBool(u"Flags", c.key, &value, kFile));
    EXPECT_EQ(value, c.value);
  }
  bool value = true;
  EXPECT_FALSE(*GlobalConfigGetBool(&value, u"Flags", u"Yes", WideString(u"/nowhere/Other.ini")));
}

TEST_F(StoreReadsTest, StructuredValues) {
  uint8 color[4] = {9, 9, 9, 9};
  EXPECT_TRUE(store_.GetColor(u"Shapes", u"Color", &color, kFile));
  EXPECT_EQ(color[0], 30);
  EXPECT_EQ(color[1], 20);
  EXPECT_EQ(color[2], 10);
  EXPECT_EQ(color[3], 255);
  EXPECT_TRUE(store_.GetColor(u"Shapes", u"ColorA", &color, kFile));
  EXPECT_EQ(color[3], 4);
  // The first field is missing: false, and the rest as far as it was read.
  EXPECT_FALSE(store_.GetColor(u"Shapes", u"Partial", &color, kFile));
  EXPECT_EQ(color[2], 0);
  EXPECT_EQ(color[3], 255);

  float v2[2] = {};
  EXPECT_TRUE(store_.GetVector2(u"Shapes", u"V2", &v2, kFile));
  EXPECT_EQ(v2[1], 2.0f);
  float v4[4] = {};
  EXPECT_TRUE(store_.GetVector4(u"Shapes", u"V4", &v4, kFile));
  EXPECT_EQ(v4[2], 3.0f);
  EXPECT_EQ(v4[3], 1.0f);
  float v3[3] = {};
  EXPECT_FALSE(store_.GetVector3(u"Shapes", u"V2", &v3, kFile));
  float rot[3] = {};
  EXPECT_TRUE(store_.GetFloatTriple(u"Shapes", u"Rot", &rot, kFile));
  EXPECT_EQ(rot[2], 3.0f);
}

TEST_F(StoreReadsTest, ArraysTokensAndSections) {
  GrowableArray<WideString> out;
  EXPECT_EQ(store_.GetArray(u"Numbers", u"Multi", &out, kFile), 2);
  EXPECT_EQ(Units(out[0]), u"1");
  EXPECT_EQ(store_.GetArray(u"Numbers", u"Missing", &out, kFile), 0);
  EXPECT_EQ(out.Count(), 0);

  EXPECT_TRUE(store_.GetTokenArray(u"Shapes", u"Tokens", &out, kFile));
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(Units(out[1]), u"two three");

  EXPECT_TRUE(store_.GetSection(u"Flags", &out, kFile));
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(Units(out[0]), u"Yes=YES");

  EXPECT_TRUE(store_.GetSectionNamesByQualifier(kFile, WideString(u"RED"), &out, 5));
  ASSERT_EQ(out.Count(), 2);
  EXPECT_EQ(Units(out[0]), u"Other:red");  // the later section first
  EXPECT_FALSE(store_.GetSectionNamesByQualifier(kFile, WideString(u"Red"), &out, 0));
  EXPECT_EQ(out.Count(), 0);
}

TEST_F(StoreReadsTest, FindSectionMarksChangedOnlyWhenAskedTo) {
  IniDocument* document = store_.FindFile(kFile, false);
  document->changed = 0;
  EXPECT_NE(store_.FindSection(u"Flags", false, true, kFile), nullptr);
  EXPECT_EQ(document->changed, 0);
  EXPECT_EQ(store_.FindSection(u"New", false, true, kFile), nullptr);
  EXPECT_NE(store_.FindSection(u"Flags", true, true, kFile), nullptr);
  EXPECT_EQ(document->changed, 1);
}

// What a file holds never ends the process: the read misses, and the misnaming is reported
// once for the document and the section, whatever its case.
TEST_F(StoreReadsTest, MisnamedSectionIsReportedAndMisses) {
  ScopedMainLogCapture capture;
  int32 value = 0;
  // "Only" is missing but "PlatformOnly" exists; "PlatformNumbers" is missing but "Numbers" exists.
  EXPECT_FALSE(store_.GetInt(u"Only", u"K", &value, kFile));
  EXPECT_FALSE(store_.GetInt(u"ONLY", u"K", &value, kFile));
  EXPECT_FALSE(store_.GetInt(u"PlatformNumbers", u"Int", &value, kFile));
  EXPECT_EQ(value, 0);
  int reports = 0;
  for (const auto& line : capture.Texts()) reports += line.find(u"misnamed") != std::u16string::npos ? 1 : 0;
  EXPECT_EQ(reports, 2);
}

}  // namespace
}  // namespace keel

namespace keel {
namespace {

// Reads repeat the file and section of the read before: what changed in between (files and
// sections removed and others put in their place, a document replaced, another store, other
// letter case) must still be read from where it is now.
TEST(StoreRepeatedReadsTest, EachReadFindsWhatTheStoreHoldsNow) {
  IniStore store(1);
  IniStore other(1);
  const WideString first(u"/nowhere/First.ini");
  const WideString second(u"/nowhere/Second.ini");
  store.AddDocument(first, CombinedDocument(u"[S]\nA=1\n[T]\nA=2\n"));
  other.AddDocument(first, CombinedDocument(u"[S]\nA=10\n"));
  auto read = [](IniStore& from, const char16* section, const WideString& file) {
    int32 value = -1;
    return from.GetInt(section, u"A", &value, file) ? value : -1;
  };
  EXPECT_EQ(read(store, u"S", first), 1);
  EXPECT_EQ(read(store, u"S", first), 1);
  EXPECT_EQ(read(other, u"S", first), 10);
  EXPECT_EQ(read(store, u"s", first), 1);
  EXPECT_EQ(read(store, u"T", first), 2);

  // The section read last goes and another takes its place in the map.
  IniDocument* document = store.FindLoadedFile(first);
  document->sections.Remove(WideString(u"T"));
  EXPECT_EQ(read(store, u"T", first), -1);
  document->sections.Add(WideString(u"U"), CombinedDocument(u"[U]\nA=3\n").sections.FindValueOrFail(WideString(u"U")));
  EXPECT_EQ(read(store, u"U", first), 3);
  EXPECT_EQ(read(store, u"T", first), -1);

  // The document replaced in place, as a reload does.
  *document = CombinedDocument(u"[U]\nA=4\n");
  EXPECT_EQ(read(store, u"U", first), 4);
  EXPECT_EQ(read(store, u"S", first), -1);

  // The file read last goes and another file takes its place.
  store.RemoveFile(first);
  store.AddDocument(second, CombinedDocument(u"[U]\nA=5\n"));
  EXPECT_EQ(read(store, u"U", first), -1);
  EXPECT_EQ(read(store, u"U", second), 5);
}

// More files, sections and keys than a read remembers places for: whatever names share a place,
// every read finds its own value, in any order and letter case.
TEST(StoreRepeatedReadsTest, NamesThatShareRememberedPlacesEachFindTheirOwnValue) {
  constexpr int kFiles = 300;
  constexpr int kSections = 80;
  constexpr int kKeys = 150;
  IniStore store(1);
  std::vector<WideString> files;
  for (int f = 0; f < kFiles; ++f) {
    WideString text;
    // One file holds every section and key; the others one section each, so that the files
    // stay small.
    for (int s = 0; s < (f == 0 ? kSections : 1); ++s) {
      text.AppendFormatted(u"[Section%d]\n", s);
      for (int k = 0; k < (f == 0 ? kKeys : 2); ++k) text.AppendFormatted(u"Key%d=%d\n", k, f * 1000000 + s * 1000 + k);
    }
    WideString name;
    name.AppendFormatted(u"/nowhere/File%d.ini", f);
    files.push_back(name);
    store.AddDocument(name, CombinedDocument(text.Chars()));
  }
  int wrong = 0;
  auto check = [&](int f, int s, int k, bool upper) {
    WideString section;
    section.AppendFormatted(upper ? u"SECTION%d" : u"Section%d", s);
    WideString key;
    key.AppendFormatted(upper ? u"KEY%d" : u"Key%d", k);
    int32 value = -1;
    if (!store.GetInt(section.Chars(), key.Chars(), &value, files[size_t(f)]) || value != f * 1000000 + s * 1000 + k) {
      ++wrong;
    }
  };
  for (int round = 0; round < 2; ++round) {
    for (int s = 0; s < kSections; ++s) {
      for (int k = 0; k < kKeys; ++k) check(0, (s * 7 + round) % kSections, (k * 13 + round) % kKeys, round == 1);
    }
    for (int f = 0; f < kFiles; ++f) check((f * 11 + round) % kFiles, 0, f % 2, round == 1);
  }
  EXPECT_EQ(wrong, 0);
  int32 value = -1;
  EXPECT_FALSE(store.GetInt(u"Section1", u"Key0", &value, files[1]));
  EXPECT_FALSE(store.GetInt(u"Section0", u"Key2", &value, files[1]));
}

// A new name of exactly the units given, none of them a digit, so that no number is split off.
NameValue NewName(int32 units, uint32* counter) {
  std::u16string text(size_t(units), u'q');
  for (uint32 n = ++*counter, i = 0; n != 0 && i < uint32(units); n /= 26, ++i) text[i] = char16(u'a' + n % 26);
  return NameValue::FromUnits(text.data(), units);
}

// A key remembered by a thread is compared with the key text read only as far as its own
// spelling goes: the spelling of a short name may end where the name table's block ends, and a
// longer text read after it falls into the same remembered place.
TEST(StoreRepeatedReadsTest, ARememberedKeyIsNotReadPastItsSpelling) {
  // The table keeps spellings in blocks of 65,536 four-byte slots, an entry (an 8-byte header,
  // the units and a terminator) in whole slots, the next entry right after it.
  constexpr uint32 kSlotsPerBlock = 65536;
  auto slotsOf = [](int32 units) { return uint32(8 + 2 * (units + 1) + 3) / 4; };
  uint32 counter = 0x5a17;
  NameValue last = NewName(11, &counter);
  uint32 used = (last.entry & 0xFFFF) + slotsOf(11);
  // Fillers up to where a 3-unit name (4 slots) ends the block exactly.
  constexpr int32 kShortUnits = 3;
  for (;;) {
    const uint32 left = kSlotsPerBlock - used - slotsOf(kShortUnits);
    if (left == 0) break;
    // A filler of m slots has 2m - 5 units; the last one leaves at least 3 slots or none.
    uint32 slots = left <= 514 ? left : (left - 514 >= 3 ? 514 : left - 3);
    if (slots < 3) slots = left + 1000;  // too little room: fill this block and start the next
    const int32 units = int32(std::min<uint32>(slots, 514) * 2 - 5);
    const NameValue filler = NewName(units, &counter);
    const uint32 block = filler.entry >> 16;
    used = (block == last.entry >> 16 ? used : 0) + slotsOf(units);
    last = filler;
  }
  const NameValue shortName = NewName(kShortUnits, &counter);
  ASSERT_EQ((shortName.entry & 0xFFFF) + slotsOf(kShortUnits), kSlotsPerBlock);
  const std::u16string shortKey(shortName.BaseText());
  // A long key text whose remembered place (of the 128 a thread keeps) is the short name's.
  const uint32 place = QuickTextHash(shortKey.data(), kShortUnits) & 127;
  std::u16string longKey;
  for (int i = 0;; ++i) {
    longKey = u"LongerKeyThanTheShortNameGoesPastItsSpelling" + std::u16string(size_t(i % 26 + 1), char16(u'a' + i / 26));
    if ((QuickTextHash(longKey.data(), int32(longKey.size())) & 127) == place) break;
  }
  IniStore store(1);
  const WideString file(u"/nowhere/Places.ini");
  WideString text(u"[S]\n");
  text.AppendUnits(shortKey.data(), kShortUnits);
  text.AppendUnits(u"=1\n", 3);
  store.AddDocument(file, CombinedDocument(text.Chars()));
  int32 value = -1;
  EXPECT_TRUE(store.GetInt(u"S", shortKey.c_str(), &value, file));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(store.GetInt(u"S", longKey.c_str(), &value, file));
}

TEST(KeyGroupsTest, MembersFollowTheirGroup) {
  IniStore store(1);
  const WideString file(u"/nowhere/Groups.ini");
  store.AddDocument(file, CombinedDocument(u"[S]\n.Group=G1\n.Member=A\n.member=B\n.Other=X\n.Member=C\n"
                                           u".GROUP=g1\n.Member=D\n.Group=G2\n"));
  HashMap<WideString, GrowableArray<WideString>> texts;
  store.GetKeyGroupsAsTexts(u"S", u"Group", u"Member", texts, file);
  ASSERT_EQ(texts.Count(), 2);
  const GrowableArray<WideString>* g1 = texts.Find(WideString(u"G1"));
  ASSERT_NE(g1, nullptr);
  ASSERT_EQ(g1->Count(), 3);
  EXPECT_EQ(Units((*g1)[2]), u"D");
  EXPECT_EQ(texts.Find(WideString(u"G2"))->Count(), 0);
  HashMap<NameValue, GrowableArray<NameValue>> names;
  store.GetKeyGroupsAsNames(u"S", u"Group", u"Member", names, file);
  EXPECT_EQ(names.Find(NameValue::FromText(u"g1"))->Count(), 3);
  store.GetKeyGroupsAsTexts(u"Missing", u"Group", u"Member", texts, file);
  EXPECT_EQ(texts.Count(), 2);
}

TEST(DocumentReadsTest, TypedReadsOfOneDocument) {
  const IniDocument document = CombinedDocument(u"[S]\nBig=-9000000000\nF=0.25\nB=on\n.L=a\n.L=b\n");
  int64 big = 0;
  EXPECT_TRUE(document.GetInt64(u"s", u"Big", &big));
  EXPECT_EQ(big, int64{-9000000000});
  int32 small = 0;
  EXPECT_TRUE(document.GetInt(u"S", u"Big", &small));
  EXPECT_EQ(small, -2147483647 - 1);  // saturated
  float f = 0;
  EXPECT_TRUE(document.GetFloat(u"S", u"F", &f));
  EXPECT_EQ(f, 0.25f);
  bool b = false;
  EXPECT_TRUE(document.GetBool(u"S", u"B", &b) && b);
  WideString text(u"untouched");
  EXPECT_FALSE(document.GetString(u"S", u"Missing", &text));
  EXPECT_FALSE(document.GetString(u"T", u"B", &text));
  EXPECT_EQ(Units(text), u"untouched");
  GrowableArray<WideString> list;
  EXPECT_EQ(document.GetArray(u"S", u"L", &list), 2);
  EXPECT_EQ(Units(list[1]), u"b");
}

}  // namespace
}  // namespace keel

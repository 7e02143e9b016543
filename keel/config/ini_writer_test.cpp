#include "keel/config/ini_writer.h"

#include <gtest/gtest.h>

#include "keel/config/config_files_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/internal/main_log_capture.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

class IniWriterTest : public ConfigFilesTest {
 protected:
  // A file in the directory of saved copies, which hold only what differs from their layers.
  static std::string Saved(const std::string& name) { return std::string(kSaved) + "/" + name; }
};

TEST_F(IniWriterTest, OnlyChangedDocumentsAreWrittenAndSwitchesForbidIt) {
  IniDocument document = CombinedDocument(u"[S]\nA=1\n");
  document.changed = 0;
  EXPECT_TRUE(WriteDocument(document, File("a.ini"), WideString()));
  EXPECT_FALSE(scratch_.Exists("a.ini"));

  document.changed = 1;
  CommandLineSet(u"test -NoConfigWrite");
  EXPECT_TRUE(WriteDocument(document, File("a.ini"), WideString()));
  EXPECT_FALSE(scratch_.Exists("a.ini"));
  CommandLineSet(u"test -SharedProcess");
  EXPECT_TRUE(WriteDocument(document, File("a.ini"), WideString()));
  EXPECT_FALSE(scratch_.Exists("a.ini"));
  CommandLineSet(u"test -SharedProcess -SharedProcessSave");
  EXPECT_TRUE(WriteDocument(document, File("a.ini"), WideString()));
  EXPECT_EQ(scratch_.Read("a.ini"), "[S]\r\nA=1\r\n\r\n");
  EXPECT_EQ(document.changed, 0);
}

TEST_F(IniWriterTest, NothingDifferentWritesOneLineBreak) {
  IniDocument document = CombinedDocument(u"[S]\nA=1.0\nB=Text\n");
  document.baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[S]\nA=1\nB=TEXT\n"));
  EXPECT_TRUE(WriteDocument(document, File(Saved("same.ini")), WideString()));
  EXPECT_EQ(scratch_.Read(Saved("same.ini")), "\r\n");
  document.changed = 1;
  EXPECT_TRUE(WriteDocument(document, File(Saved("prefixed.ini")), WideString(u"; written by a test\r\n")));
  EXPECT_EQ(scratch_.Read(Saved("prefixed.ini")), "; written by a test\r\n\r\n");
}

TEST_F(IniWriterTest, FailedSaveKeepsTheDocumentChanged) {
  scratch_.Write("blocker", "a file, not a directory");
  IniDocument document = CombinedDocument(u"[S]\nA=1\n");
  EXPECT_FALSE(WriteDocument(document, File("blocker/a.ini"), WideString()));
  EXPECT_EQ(document.changed, 1);
}

TEST_F(IniWriterTest, KeptSectionsStayInPlaceAndTheRestComeByName) {
  IniDocument document = CombinedDocument(u"[New]\nN=1\n[Old]\nO=2\n");
  PreservedTextMap kept;
  kept.Add(WideString(u"Old"), WideString(u"[Old]\r\nO=1\r\n"));
  kept.Add(WideString(u"Zeta"), WideString(u"[Zeta]\r\nZ=1\r\n"));
  kept.Add(WideString(u"Alpha"), WideString(u"[Alpha]\r\nX=1\r\n"));
  kept.Add(WideString(u"Gone"), WideString(u"[Gone]\r\nG=1\r\n"));
  IniDocument::SetString(document, u"Gone", u"G", u"1");
  document.baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[Gone]\nG=1\n"));
  GrowableArray<WideString> order;
  order.Add(WideString(u"Old"));
  EXPECT_TRUE(WriteDocumentToFile(document, File(Saved("kept.ini")), kept, order));
  EXPECT_EQ(scratch_.Read(Saved("kept.ini")),
            "[Old]\r\nO=2\r\n\r\n[New]\r\nN=1\r\n\r\n[Alpha]\r\nX=1\r\n\r\n[Zeta]\r\nZ=1\r\n\r\n");
}

TEST_F(IniWriterTest, SettersStoreTextsThatReadBack) {
  IniStore store(1);
  const WideString file = File("set.ini");
  store.SetBool(u"S", u"Flag", true, file);
  store.SetFloat(u"S", u"Float", 0.1f, file);
  store.SetDouble(u"S", u"Double", 0.1, file);
  store.SetColor(u"S", u"Color", 0x80FF4020u, file);
  const float vector[3] = {1.5f, -2.0f, 3.25f};
  store.SetVector(u"S", u"Vector", vector, file);
  GrowableArray<WideString> list;
  list.Add(WideString(u"a"));
  list.Add(WideString(u"b"));
  store.SetListAsOneValue(u"S", u"List", list, file);

  bool flag = false;
  EXPECT_TRUE(store.GetBool(u"S", u"Flag", &flag, file) && flag);
  float f = 0;
  EXPECT_TRUE(store.GetFloat(u"S", u"Float", &f, file));
  EXPECT_EQ(f, 0.1f);
  double d = 0;
  EXPECT_TRUE(store.GetDouble(u"S", u"Double", &d, file));
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(Units(store.GetStringCopy(u"S", u"Color", file)), u"(R=255,G=64,B=32,A=128)");
  uint8 color[4] = {};
  EXPECT_TRUE(store.GetColor(u"S", u"Color", &color, file));
  EXPECT_EQ(color[3], 128);
  float back[3] = {};
  EXPECT_TRUE(store.GetVector3(u"S", u"Vector", &back, file));
  EXPECT_EQ(back[2], 3.25f);
  EXPECT_EQ(Units(store.GetStringCopy(u"S", u"List", file)), u"a,b,");

  // Setting the same text leaves the document unchanged; another case changes it.
  IniDocument* document = store.FindFile(file, false);
  document->changed = 0;
  store.SetString(u"S", u"List", u"a,b,", file);
  EXPECT_EQ(document->changed, 0);
  store.SetString(u"S", u"List", u"A,B,", file);
  EXPECT_EQ(document->changed, 1);
  document->changed = 0;
  store.SetArray(u"S", u"None", GrowableArray<WideString>(), file);
  EXPECT_EQ(document->changed, 0);
  EXPECT_TRUE(store.RemoveKey(u"S", u"List", file));
  EXPECT_FALSE(store.RemoveKey(u"S", u"List", file));
}

// A key is stored only when its line reads back as the same key, by the plain reader and by the
// combining one: otherwise the next run would lose the value or take it as an action.
TEST_F(IniWriterTest, KeysThatWouldNotReadBackAsThemselvesAreRefused) {
  const char16* const refused[] = {u"+K", u"-K", u";K", u".K", u"!K", u"~K", u"@K", u"*K",
                                   u"K=1", u" K", u"K ", u"\tK", u"[K", u"K\nJ", u"K\rJ"};
  for (const char16* key : refused) {
    SCOPED_TRACE(NarrowTestText(key));
    IniStore store(1);
    const WideString file = File("refused.ini");
    ScopedMainLogCapture capture;
    EXPECT_FALSE(store.SetString(u"S", key, u"v", file));
    EXPECT_FALSE(store.SetInt(u"S", key, 1, file));
    GrowableArray<WideString> values;
    values.Add(WideString(u"v"));
    EXPECT_FALSE(store.SetArray(u"S", key, values, file));
    IniDocument* document = store.FindFile(file, false);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(IniDocument::SetString(*document, u"S", key, u"v"));
    EXPECT_EQ(document->changed, 0);
    EXPECT_EQ(document->FindSection(u"S"), nullptr);
    bool logged = false;
    for (const auto& line : capture.Texts()) logged = logged || line.find(u"cannot be stored") != std::u16string::npos;
    EXPECT_TRUE(logged);
  }
  const char16* const kept[] = {u"K", u"K.1", u"K K", u"K+", u"K;", u"K]", u"K_1", u"K~", u"K\"", u"None"};
  for (const char16* key : kept) {
    SCOPED_TRACE(NarrowTestText(key));
    const WideString file = File("kept.ini");
    {
      IniStore store(0);
      EXPECT_TRUE(store.SetString(u"S", key, u"v", file));
    }
    IniDocument plain;
    IniDocument::Read(plain, file);
    EXPECT_EQ(ValuesOf(plain, u"S", key), Values{u"v"}) << scratch_.Read("kept.ini");
    IniDocument combined;
    ASSERT_TRUE(IniDocument::CombineFile(&combined, file));
    EXPECT_EQ(ValuesOf(combined, u"S", key), Values{u"v"}) << scratch_.Read("kept.ini");
    std::filesystem::remove(scratch_.Path("kept.ini"));
  }
}

}  // namespace
}  // namespace keel

#include "keel/config/ini_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keel/config/config_files_testing.h"
#include "keel/config/config_layers.h"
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

// A settings file as a person writes one: a comment before the first header, comments and
// blank lines, a line that goes on indented without an equals sign, spellings of its own, a
// commented-out key, a section holding only a comment and a comment that belongs to the header
// below it.
constexpr const char* kHandWrittenFile =
    "# Settings of the demo tool, edited by hand.\n"
    "# Lines before the first section are read by no one.\n"
    "\n"
    "[Audio]\n"
    "; master volume, 0 to 1\n"
    "Volume=0.8\n"
    "Muted = false\n"
    "    this indented line goes on with the comment above\n"
    "\n"
    "[Video]\n"
    "; resolution and window mode\n"
    "Width=1920\n"
    "Height=1080\n"
    ";Fullscreen=true\n"
    "\n"
    "[Notes]\n"
    "; nothing here yet\n"
    "\n"
    "; the network section follows\n"
    "[Network]\n"
    "Host=example.org\n"
    "Port=8080\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A store save of a file the store read changes only what was edited, and keeps the file's
// encoding and line breaks; lines it adds take the file's line break.
TEST_F(IniWriterTest, AStoreSaveOfAHandWrittenFileChangesOnlyWhatWasEdited) {
  const std::string file = kHandWrittenFile;
  const struct {
    const char* what;
    std::function<void(IniStore&, const WideString&)> edit;
    std::string expected;
  } edits[] = {
      {"a value set", [](IniStore& store, const WideString& name) { store.SetString(u"Audio", u"Volume", u"0.5", name); },
       Replaced(file, "Volume=0.8\n", "Volume=0.5\n")},
      {"a value set to what it holds, and one of another spelling",
       [](IniStore& store, const WideString& name) {
         store.SetString(u"Video", u"Width", u"1920", name);
         store.SetString(u"Audio", u"Muted", u"true", name);
       },
       Replaced(file, "Muted = false\n", "Muted=true\n")},
      {"keys added at the ends of their sections",
       [](IniStore& store, const WideString& name) {
         store.SetString(u"Video", u"Depth", u"32", name);
         store.SetString(u"Notes", u"First", u"1", name);
         store.SetString(u"Network", u"Timeout", u"5", name);
       },
       Replaced(Replaced(Replaced(file, ";Fullscreen=true\n", ";Fullscreen=true\nDepth=32\n"),
                         "; nothing here yet\n", "; nothing here yet\nFirst=1\n"),
                "Port=8080\n", "Port=8080\nTimeout=5\n")},
      {"a key removed",
       [](IniStore& store, const WideString& name) { store.RemoveKey(u"Network", u"Port", name); },
       Replaced(file, "Port=8080\n", "")},
      {"a section removed, the comment of the next one kept",
       [](IniStore& store, const WideString& name) { store.RemoveSection(u"Notes", name); },
       Replaced(file, "[Notes]\n; nothing here yet\n\n", "")},
      {"a section added after the text",
       [](IniStore& store, const WideString& name) { store.SetString(u"Input", u"Mouse", u"on", name); },
       file + "\n[Input]\nMouse=on\n\n"},
  };
  for (const FileForm& form : kFileForms) {
    for (const auto& edit : edits) {
      SCOPED_TRACE(std::string(form.name) + ": " + edit.what);
      scratch_.Write("hand.ini", InForm(file, form));
      {
        IniStore store(0);
        edit.edit(store, File("hand.ini"));
        store.Flush(true, WideString());
      }
      EXPECT_EQ(scratch_.Read("hand.ini"), InForm(edit.expected, form));
    }
  }
}

// Lines of a file whose breaks differ keep their own; the lines a save adds take the first's.
TEST_F(IniWriterTest, AFileOfMixedLineBreaksKeepsEachLinesOwn) {
  scratch_.Write("mixed.ini", "[A]\r\nX=1\nY=2\r\r\n[B]\nZ=3");
  {
    IniStore store(0);
    store.SetString(u"A", u"Y", u"two", File("mixed.ini"));
    store.SetString(u"A", u"W", u"new", File("mixed.ini"));
    store.SetString(u"B", u"V", u"last", File("mixed.ini"));
    store.Flush(true, WideString());
  }
  EXPECT_EQ(scratch_.Read("mixed.ini"), "[A]\r\nX=1\nY=two\r\nW=new\r\n\r\n[B]\nZ=3\r\nV=last\r\n");
}

// A saved copy holds what differs from its layers: its lines that still do are kept as they are,
// a line equal to the layers' value included, and a key set back to the layers' value goes.
TEST_F(IniWriterTest, ASavedCopyKeepsItsLinesWhileTheyStillReadBack) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\nB=lib\nC=lib\n");
  const std::string saved = std::string(kSaved) + "/Linux64/Demo.ini";
  scratch_.Write(saved, "; my changes\n[S]\n; as the layers have it\nA=lib\nB = mine\n\n[T]\n; only a comment\n");
  IniDocument document;
  ASSERT_TRUE(LoadConfigDocument(document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, false,
                                 Dir(kSaved).Chars()));
  ASSERT_TRUE(IniDocument::SetString(document, u"S", u"C", u"mine"));
  ASSERT_TRUE(WriteDocument(document, File(saved), WideString()));
  EXPECT_EQ(scratch_.Read(saved),
            "; my changes\n[S]\n; as the layers have it\nA=lib\nB = mine\nC=mine\n\n[T]\n; only a comment\n");
  ASSERT_TRUE(IniDocument::SetString(document, u"S", u"B", u"lib"));
  ASSERT_TRUE(WriteDocument(document, File(saved), WideString()));
  EXPECT_EQ(scratch_.Read(saved),
            "; my changes\n[S]\n; as the layers have it\nA=lib\nC=mine\n\n[T]\n; only a comment\n");
  IniDocument next;
  ASSERT_TRUE(LoadConfigDocument(next, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, false,
                                 Dir(kSaved).Chars()));
  EXPECT_EQ(ValuesOf(next, u"S", u"B"), Values{u"lib"});
  EXPECT_EQ(ValuesOf(next, u"S", u"C"), Values{u"mine"});
}

// A saved copy is read alone, and the keys it neither gives nor removes come from its layers:
// lines that take an inherited value away when read over the layers ("-B=lib") take nothing
// away there. A key or section the user removes is written as removed whatever such lines say,
// and is still removed at the next load.
TEST_F(IniWriterTest, WhatIsRemovedFromASavedCopyStaysRemovedWhateverItsOldLinesSay) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\nB=lib\n[T]\nD=lib\n");
  const std::string saved = Saved("Linux64/Demo.ini");
  const GrowableArray<WideString> none;
  const struct {
    const char* what;
    const char* file;
    const char16* section;
    const char16* key;
    std::function<void(IniDocument&)> edit;
  } cases[] = {
      {"a key whose line removes the inherited value", "; mine\n[S]\n-B=lib\n", u"S", u"B",
       [&](IniDocument& document) { IniDocument::SetArray(document, u"S", u"B", none); }},
      {"a key whose lines add a value and remove it", "; mine\n[S]\nA=mine\n-A=mine\n", u"S", u"A",
       [&](IniDocument& document) { IniDocument::SetArray(document, u"S", u"A", none); }},
      {"a section whose line removes its inherited value", "; mine\n[T]\n-D=lib\n", u"T", u"D",
       [](IniDocument& document) { IniDocument::RemoveSection(document, WideString(u"T")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_.Write(saved, c.file);
    IniDocument document;
    ASSERT_TRUE(LoadConfigDocument(document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, false,
                                   Dir(kSaved).Chars()));
    ASSERT_EQ(ValuesOf(document, c.section, c.key), Values{u"lib"}) << "the line took nothing away";
    c.edit(document);
    ASSERT_TRUE(WriteDocument(document, File(saved), WideString()));
    const std::string written = scratch_.Read(saved);
    EXPECT_EQ(written.rfind("; mine\n", 0), 0u) << written;
    IniDocument next;
    ASSERT_TRUE(LoadConfigDocument(next, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, false,
                                   Dir(kSaved).Chars()));
    EXPECT_EQ(ValuesOf(next, c.section, c.key), Values{}) << written;
  }
}

// A file read fine that cannot be read when it is saved (its mode changed, an error of the
// disk) is not written over: its lines the save would keep are not known. The save answers
// false and stays due; once the file can be read again it is merged as usual.
TEST_F(IniWriterTest, AFileThatCannotBeReadWhenSavedIsNotWrittenOver) {
  const std::string text = "; by hand\n[S]\nA=1\n";
  scratch_.Write("a.ini", text);
  IniDocument document;
  IniDocument::Read(document, File("a.ini"));
  ASSERT_TRUE(IniDocument::SetString(document, u"S", u"A", u"2"));
  {
    UnreadableFileLayer unreadable(u"a.ini");
    EXPECT_FALSE(WriteDocument(document, File("a.ini"), WideString()));
  }
  EXPECT_EQ(scratch_.Read("a.ini"), text);
  EXPECT_NE(document.changed, 0);
  EXPECT_TRUE(WriteDocument(document, File("a.ini"), WideString()));
  EXPECT_EQ(scratch_.Read("a.ini"), "; by hand\n[S]\nA=2\n");
}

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

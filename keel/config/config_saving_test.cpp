// Saving and loading round trips over small file sets: what one run writes must give the next
// run the user's values, whatever the command line, the layers and the base files did.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "keel/config/config_files_testing.h"
#include "keel/config/config_layers.h"
#include "keel/config/ini_file_update.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_writer.h"
#include "keel/diagnostics/internal/main_log_capture.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// Gives the tests a scratch directory with library, application and saved files, and one way to
// load the Demo document from them. File and scratch_ are made public because the rows' lambdas
// reach them through a reference to this class, where protected access from a derived test would
// not compile.
class ConfigSavingTest : public ConfigFilesTest {
 public:
  using ConfigFilesTest::File;
  using ConfigFilesTest::scratch_;

 protected:
  // Lies under the directory Load passes for saved copies, so what a test writes under this name
  // is what the next Load reads.
  static std::string SavedName() { return std::string(kSaved) + "/Linux64/Demo.ini"; }
  // Loads from the layers in lib and app, then the saved copy. The last argument but one is false
  // here; loadWritingBack below passes true in the same place.
  bool Load(IniDocument& document) {
    return LoadConfigDocument(document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, false,
                              Dir(kSaved).Chars());
  }
  void WriteFiles(const Files& files) {
    for (const auto& [name, text] : files) scratch_.Write(name, text);
  }
};

// Replaces the first occurrence and no other. A text that is not found fails the test, since
// otherwise the caller would compare against an unchanged expectation.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A null key expects the section to be absent.
struct Expect {
  const char16* section;
  const char16* key;
  // An empty list expects the key to have no value; it does not tell whether the section exists.
  Values values;
};

// One run with its command line changes the loaded document and writes it; the next run, with
// a plain command line, must read the expected values.
struct SavingRow {
  const char* name;
  Files files;
  // Holds for the first run. An argument such as -ini:Demo=S::A=line gives key A of section S the
  // value line for that run, and must not reach the saved file.
  const char16* commandLine;
  // Runs between the two writes of the first run. The fixture is passed for the rows that also
  // write into a layer file and need its path.
  std::function<void(IniDocument&, const ConfigSavingTest&)> change;
  std::vector<Expect> expected;
};

TEST_F(ConfigSavingTest, WhatOneRunWritesTheNextRunReads) {
  const std::vector<SavingRow> rows = {
      {"an override keeps the saved value it displaced",
       {{"lib/Base.ini", "[S]\nA=lib\n"}, {SavedName(), "[S]\nA=user\n"}},
       u"test -ini:Demo=S::A=line",
       [](IniDocument& document, const ConfigSavingTest&) {
         // In memory A is now line, over user from the saved file. Setting B causes a save, which
         // must write A=user beside B=typed.
         IniDocument::SetString(document, u"S", u"B", u"typed");
       },
       {{u"S", u"A", {u"user"}}, {u"S", u"B", {u"typed"}}}},
      {"an override of a default writes nothing for it",
       {{"lib/Base.ini", "[S]\nA=lib\n"}},
       u"test -ini:Demo=S::A=line -ini:Demo=S::A=again",
       [](IniDocument& document, const ConfigSavingTest&) {
         // A goes from lib to line to again, and neither override may be saved: the next run has
         // to find lib from the layer.
         IniDocument::SetString(document, u"S", u"B", u"typed");
       },
       {{u"S", u"A", {u"lib"}}, {u"S", u"B", {u"typed"}}}},
      {"a value typed over an override is the user's",
       {{"lib/Base.ini", "[S]\nA=lib\n"}, {SavedName(), "[S]\nA=user\n"}},
       u"test -ini:Demo=S::A=line",
       [](IniDocument& document, const ConfigSavingTest&) {
         // Setting the key ends the override's hold on it: the save must write typed, and not put
         // back the displaced user.
         IniDocument::SetString(document, u"S", u"A", u"typed");
       },
       {{u"S", u"A", {u"typed"}}}},
      {"a value typed equal to an override is the user's",
       {{"lib/Base.ini", "[S]\nA=lib\n"}, {SavedName(), "[S]\nA=user\n"}},
       u"test -ini:Demo=S::A=line",
       [](IniDocument& document, const ConfigSavingTest&) {
         // A already holds line in memory. A setter that ignored equal values would leave it an
         // override, and the next run would read user.
         IniDocument::SetString(document, u"S", u"A", u"line");
       },
       {{u"S", u"A", {u"line"}}}},
      {"values set equal to an override are the user's",
       {{"lib/Base.ini", "[S]\nA=lib\n"}, {SavedName(), "[S]\nA=user\n"}},
       u"test -ini:Demo=S::A=line",
       [](IniDocument& document, const ConfigSavingTest&) {
         GrowableArray<WideString> values;
         values.Add(WideString(u"line"));
         // The same rule by the other setter, which replaces the whole list of values.
         IniDocument::SetArray(document, u"S", u"A", values);
       },
       {{u"S", u"A", {u"line"}}}},
      {"a removed default stays removed",
       {{"lib/Base.ini", "[S]\nA=lib\nB=lib\n"}, {SavedName(), "[S]\nA=user\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest&) {
         // An empty list removes the key. Leaving B out of the saved file would not be enough, as
         // lib/Base.ini would supply it again, so the save has to record the removal.
         IniDocument::SetArray(document, u"S", u"B", GrowableArray<WideString>());
       },
       {{u"S", u"A", {u"user"}}, {u"S", u"B", {}}}},
      {"a removed default set again comes back",
       {{"lib/Base.ini", "[S]\nB=lib\n[T]\nX=1\n"}, {SavedName(), "[S]\n!B=\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest&) {
         // The saved file starts with a removal of B, so the key is absent after loading. The new
         // save must not let that removal win over the value set now.
         IniDocument::SetString(document, u"S", u"B", u"again");
       },
       {{u"S", u"B", {u"again"}}}},
      {"a section removed whole stays removed",
       {{"lib/Base.ini", "[S]\nA=lib\n.L=1\n.L=2\n[T]\nX=lib\n"}, {SavedName(), "[S]\nA=user\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest&) {
         // The name is given as s for [S]: sections are found without case. ASSERT_TRUE can stand
         // here because the lambda returns nothing; on failure it leaves the lambda, not the test.
         ASSERT_TRUE(IniDocument::RemoveSection(document, WideString(u"s")));
         document.MarkEdited();  // removing leaves the marking to the caller, as the store does
       },
       {{u"S", nullptr, {}}, {u"T", u"X", {u"lib"}}}},
      {"a removed section set again keeps only what was set",
       {{"lib/Base.ini", "[S]\nA=lib\nB=lib\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest&) {
         // B is set to the very value the defaults give it. The save has to cancel A=lib and still
         // leave B=lib for the next run, although B does not differ from its default.
         IniDocument::RemoveSection(document, WideString(u"S"));
         IniDocument::SetString(document, u"S", u"B", u"lib");
       },
       {{u"S", u"A", {}}, {u"S", u"B", {u"lib"}}}},
      {"a removed section overridden from the command line stays removed",
       {{"lib/Base.ini", "[S]\nA=lib\nB=lib\n[T]\nX=lib\n"}, {SavedName(), "[S]\n!A=\n!B=\n"}},
       u"test -ini:Demo=S::A=line",
       [](IniDocument& document, const ConfigSavingTest&) {
         // The saved removals empty S, then the command line brings A back for this run. Saving
         // the edit of T must keep both removals, so that the next run finds no section S.
         IniDocument::SetString(document, u"T", u"X", u"typed");
       },
       {{u"S", nullptr, {}}, {u"T", u"X", {u"typed"}}}},
      {"a layer file written without a base name keeps its own keys",
       {{"lib/Base.ini", "[S]\nA=lib\n"}, {"lib/BaseDemo.ini", "; own\n[S]\nB=own\n.L=1\n.L=2\n[T]\nX=1\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest& test) {
         IniDocument::SetString(document, u"T", u"X", u"2");
         // With a null base name the document is written without comparing it to the layers below.
         // B and both values of L must still be in the file afterwards.
         WriteIntoLayerFile(document, test.File("lib/BaseDemo.ini").Chars(), nullptr, nullptr);
       },
       {{u"S", u"A", {u"lib"}}, {u"S", u"B", {u"own"}}, {u"S", u"L", {u"1", u"2"}}, {u"T", u"X", {u"2"}}}},
      {"a layer file written over its layers keeps several values",
       {{"lib/Base.ini", "[S]\n.L=a\n.L=b\n"}, {"lib/BaseDemo.ini", "[S]\n.L=c\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest& test) {
         IniDocument::SetString(document, u"S", u"N", u"new");
         // L is a, b from lib/Base.ini and c from this file. A line starting with a dot adds its
         // value even if present, so writing a and b here as well would double them in the next
         // run.
         WriteIntoLayerFile(document, test.File("lib/BaseDemo.ini").Chars(), u"Demo", nullptr);
       },
       {{u"S", u"L", {u"a", u"b", u"c"}}, {u"S", u"N", {u"new"}}}},
      {"a key of the layers below removed before a layer file is written over them stays removed",
       {{"lib/Base.ini", "[S]\nA=lib\nB=lib\n"}, {"lib/BaseDemo.ini", "; own\n[S]\nC=own\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest& test) {
         // A comes from the layer below the file being written, so the file has to carry a removal
         // of A. B, which was not touched, must get none.
         IniDocument::SetArray(document, u"S", u"A", GrowableArray<WideString>());
         WriteIntoLayerFile(document, test.File("lib/BaseDemo.ini").Chars(), u"Demo", nullptr);
       },
       {{u"S", u"A", {}}, {u"S", u"B", {u"lib"}}, {u"S", u"C", {u"own"}}}},
      {"a section of a layer file removed before the file is written stays removed",
       {{"lib/Base.ini", "[S]\nA=lib\n"}, {"lib/BaseDemo.ini", "; own\n[S]\nB=own\n[T]\nX=own\n"}},
       u"test",
       [](IniDocument& document, const ConfigSavingTest& test) {
         // T exists in no other layer, so nothing brings it back once its lines are gone from this
         // file.
         IniDocument::RemoveSection(document, WideString(u"T"));
         document.MarkEdited();
         WriteIntoLayerFile(document, test.File("lib/BaseDemo.ini").Chars(), u"Demo", nullptr);
       },
       {{u"T", u"X", {}}, {u"S", u"A", {u"lib"}}, {u"S", u"B", {u"own"}}}},
  };
  for (const SavingRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one test, so the fixture is taken down and set up by hand. The directories are
    // deleted in between, or a layer file of an earlier row would be loaded in this one.
    ConfigFilesTest::TearDown();
    for (const char* dir : {"lib", "app", "home"}) std::filesystem::remove_all(scratch_.Path(dir));
    ConfigFilesTest::SetUp();
    WriteFiles(row.files);
    // Has to come before Load, which applies the overrides found in the command line.
    CommandLineSet(row.commandLine);
    {
      IniDocument document;
      ASSERT_TRUE(Load(document));
      // A run writes what loading changed before the program changes anything: the change
      // alone must leave the document to be written.
      ASSERT_TRUE(WriteDocument(document, File(SavedName()), WideString()));
      // With nothing pending, the second write depends on the row's change alone.
      ASSERT_EQ(document.changed, 0);
      row.change(document, *this);
      ASSERT_TRUE(WriteDocument(document, File(SavedName()), WideString()));
    }
    // From here the values can come from files and nowhere else, so an override that was saved by
    // mistake would show.
    CommandLineSet(u"test");
    IniDocument next;
    ASSERT_TRUE(Load(next));
    for (const Expect& expect : row.expected) {
      if (expect.key == nullptr) {
        EXPECT_EQ(next.FindSection(expect.section), nullptr) << scratch_.Read(SavedName());
        continue;
      }
      EXPECT_EQ(ValuesOf(next, expect.section, expect.key), expect.values) << scratch_.Read(SavedName());
    }
  }
}

// A section removed through the store: written at once, kept removed by every later save, and
// the file kept even when no section is left, since deleting it would bring the defaults back.
TEST_F(ConfigSavingTest, SectionsRemovedThroughTheStoreStayRemoved) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\n[T]\nX=lib\n");
  const WideString saved = File(SavedName());
  auto loadInto = [&](IniStore& store) {
    // The document is added empty and loaded in place, so the pointer returned is the store's own
    // document and later calls on the store act on it.
    IniDocument* document = store.AddDocument(saved, IniDocument());
    EXPECT_TRUE(Load(*document));
    return document;
  };
  {
    IniStore store(0);
    loadInto(store);
    // No Flush follows: the next block loads from disk and finds S gone because the removal wrote
    // the file itself.
    ASSERT_TRUE(store.RemoveSection(u"S", saved));
    EXPECT_FALSE(store.HasSection(u"S", saved));
  }
  {
    IniStore store(0);
    IniDocument* document = loadInto(store);
    EXPECT_EQ(document->FindSection(u"S"), nullptr) << scratch_.Read(SavedName());
    store.SetString(u"T", u"X", u"user", saved);  // a later save of another change
    // This save writes the document again after T changed, and has to repeat the removal of S even
    // though this run did not make it.
    store.Flush(false, saved);
  }
  {
    IniStore store(0);
    IniDocument* document = loadInto(store);
    EXPECT_EQ(document->FindSection(u"S"), nullptr) << scratch_.Read(SavedName());
    EXPECT_EQ(ValuesOf(*document, u"T", u"X"), Values{u"user"});
    // T holds user over the default lib. Removing it leaves the document without sections, and the
    // file then has nothing but removals to keep.
    ASSERT_TRUE(store.RemoveSection(u"T", saved));  // the last section
    EXPECT_TRUE(std::filesystem::exists(scratch_.Path(SavedName())));
  }
  IniStore store(1);
  IniDocument* document = store.AddDocument(saved, IniDocument());
  // lib/Base.ini still defines S and T, but the saved removals cancel both. Load reports false
  // because no section remains.
  EXPECT_FALSE(Load(*document)) << scratch_.Read(SavedName());
  EXPECT_FALSE(document->HasAnySection());
}

// The snapshot of the defaults taken at each load: a section whose defaults changed since then
// goes back to them, the others keep the user's values.
TEST_F(ConfigSavingTest, SectionsWhoseDefaultsChangedReturnToThem) {
  // Like Load, but with true in the last argument but one, so that loading may reset sections and
  // take the snapshot of the defaults.
  auto loadWritingBack = [&](IniDocument& document) {
    return LoadConfigDocument(document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, true,
                              Dir(kSaved).Chars());
  };
  scratch_.Write("lib/Base.ini", "[A]\nK=1\n[B]\nK=1\n");
  scratch_.Write(SavedName(), "[A]\nK=user\n[B]\nK=user\n");
  {
    IniDocument first;
    // This load leaves a snapshot with K=1 in both sections, which the next one compares with.
    ASSERT_TRUE(loadWritingBack(first));  // no snapshot yet: nothing goes back
    EXPECT_EQ(ValuesOf(first, u"A", u"K"), Values{u"user"});
    EXPECT_EQ(ValuesOf(first, u"B", u"K"), Values{u"user"});
  }
  scratch_.Write("lib/Base.ini", "[A]\nK=1\n[B]\nK=2\n");
  {
    IniDocument second;
    // A is still 1 in the defaults, as in the snapshot, so user stays. B went from 1 to 2, so its
    // user value is dropped for the new default.
    ASSERT_TRUE(loadWritingBack(second));
    EXPECT_EQ(ValuesOf(second, u"A", u"K"), Values{u"user"});
    EXPECT_EQ(ValuesOf(second, u"B", u"K"), Values{u"2"});
  }
  // While write-back is suppressed nothing goes back and no snapshot is taken.
  scratch_.Write("lib/Base.ini", "[A]\nK=3\n[B]\nK=2\n");
  SetConfigWriteBackSuppressed(true);
  {
    IniDocument third;
    // The default of A is now 3 against 1 in the snapshot, which would reset the section if
    // write-back were not suppressed.
    ASSERT_TRUE(loadWritingBack(third));
    EXPECT_EQ(ValuesOf(third, u"A", u"K"), Values{u"user"});
  }
  // The switch is not part of the fixture, so it has to be turned off again before the last load
  // and for later tests.
  SetConfigWriteBackSuppressed(false);
  IniDocument fourth;
  ASSERT_TRUE(loadWritingBack(fourth));
  // The snapshot still says 1, so 3 counts as a change. Had the suppressed load taken one, 3 would
  // equal it and user would have stayed.
  EXPECT_EQ(ValuesOf(fourth, u"A", u"K"), Values{u"3"});  // measured against the snapshot before
}

// One key updated in place: the file's other lines stay as they were.
TEST_F(ConfigSavingTest, KeyUpdatesFindWholeHeaderLines) {
  struct Row {
    const char* name;
    const char* before;
    const char* after;
  };
  // In the first row a plain search for [B] would stop inside the value of A's key and update the
  // wrong section. The expected texts also show that an update leaves an empty line after a
  // section it rewrites and at the end of the file.
  const Row rows[] = {
      {"a value holding a header is no header", "[A]\r\nK=x[B]y\r\n[B]\r\nK=1\r\n",
       "[A]\r\nK=x[B]y\r\n[B]\r\nK=2\r\n\r\n"},
      {"a header with trailing blanks is a header", "[A]\r\nK=1\r\n[B]  \r\nK=1\r\n[C]\r\nK=1\r\n",
       "[A]\r\nK=1\r\n[B]  \r\nK=2\r\n\r\n[C]\r\nK=1\r\n\r\n"},
      {"a missing section is added at the end", "[A]\r\nK=1\r\n", "[A]\r\nK=1\r\n\r\n[B]\r\nK=2\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scratch_.Write("update.ini", row.before);
    IniDocument document = CombinedDocument(u"[B]\nK=2\n");
    // The new value is taken from the document; the call names just the key and its section.
    ASSERT_TRUE(UpdateKeyInFile(document, File("update.ini").Chars(), u"K", u"B"));
    EXPECT_EQ(scratch_.Read("update.ini"), row.after);
  }
}

// The key's lines in every form the combining reader takes (action prefixes, blanks, repeats of
// the section) are rewritten, so that the file reads back with the document's values; when no
// text can do that, nothing is written.
TEST_F(ConfigSavingTest, KeyUpdatesReadBackAsTheDocument) {
  struct Row {
    const char* name;
    const char* before;
    const char16* document;
    // The expected result of the update; false means that the file must stay byte for byte as it
    // was.
    bool saved;
    Values values;      // of [B] K, the file read back over a layer that gives K=0
    const char* keeps;  // a text the update leaves alone
    const char* gone;   // a line of the key's old value, which must not remain
  };
  // The repeated section shows that [b] continues [B]: K=old goes from there too, while Y=2 stays.
  // In the comment row the old line is searched with the line break before it, since K=1 alone
  // would also match the kept comment. In the last row both values have Name=a, so the rule
  // @K=Name would make one of them replace the other, and no text can give the two back.
  const Row rows[] = {
      {"values added one by one", "[B]\r\n.K=1\r\n.K=2\r\n", u"[B]\nK=3\n", true, {u"3"}, "", ".K=1"},
      {"a value added unless present", "[B]\r\n+K=1\r\n", u"[B]\nK=3\n", true, {u"3"}, "", "+K=1"},
      {"blanks before the equals sign", "[B]\r\nK =1\r\n  K\t=2\r\n", u"[B]\nK=3\n", true, {u"3"}, "", "K =1"},
      {"a marked line", "[B]\r\n~.K=1\r\n", u"[B]\nK=3\n", true, {u"3"}, "", "~.K=1"},
      {"a removal and an addition", "[B]\r\n!K=\r\n.K=1\r\n", u"[B]\nK=3\n", true, {u"3"}, "", ".K=1"},
      {"a repeated section", "[B]\r\nK=1\r\n[C]\r\nZ=1\r\n[b]\r\nK=old\r\nY=2\r\n", u"[B]\nK=3\n", true,
       {u"3"}, "[C]\r\nZ=1\r\n[b]\r\nY=2\r\n", "K=old"},
      {"a comment and a longer key", "[B]\r\n;K=1\r\nKey=2\r\nK=1\r\n", u"[B]\nK=3\n", true, {u"3"},
       ";K=1\r\nKey=2\r\n", "\nK=1"},
      {"several values", "[B]\r\nK=1\r\nX=1\r\n", u"[B]\n.K=a\n.K=b\n", true, {u"a", u"b"}, "X=1\r\n", "K=1"},
      {"an element rule kept", "[B]\r\n@K=Name\r\nK=(Name=a)\r\n", u"[B]\nK=(Name=b)\n", true,
       {u"(Name=b)"}, "@K=Name\r\n", "(Name=a)"},
      {"values an element rule would merge", "[B]\r\n@K=Name\r\n",
       u"[B]\n.K=(Name=a,V=1)\n.K=(Name=a,V=2)\n", false, {}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scratch_.Write("update.ini", row.before);
    IniDocument document = CombinedDocument(row.document);
    EXPECT_EQ(UpdateKeyInFile(document, File("update.ini").Chars(), u"K", u"B"), row.saved);
    const std::string after = scratch_.Read("update.ini");
    if (!row.saved) {
      EXPECT_EQ(after, row.before);
      continue;
    }
    // The layer below gives K=0, so the written lines must replace and not just add: .K=3 alone
    // would read back as 0 and 3.
    IniDocument back = CombinedDocument(u"[B]\nK=0\n");
    ASSERT_TRUE(IniDocument::CombineFile(&back, File("update.ini")));
    EXPECT_EQ(ValuesOf(back, u"B", u"K"), row.values) << after;
    // An empty text is found at the start, so a row with nothing to keep passes here. An empty
    // text in gone would fail the next check, so a row that saves has to name an old line.
    EXPECT_NE(after.find(row.keeps), std::string::npos) << after;
    EXPECT_EQ(after.find(row.gone), std::string::npos) << after;
  }
}

// A key update and a write into a layer file keep the file's encoding and the line breaks of
// the lines they leave; the lines they write take the file's first line break.
TEST_F(ConfigSavingTest, UpdatesInPlaceKeepTheFilesLineBreaksAndEncoding) {
  const std::string before = "; top\n[A]\nK=1\n\n[B]\nK=1\nX=2\n[C]\nK=1\n";
  const std::string updated = "; top\n[A]\nK=1\n\n[B]\nK=2\nX=2\n\n[C]\nK=1\n\n";
  const std::string added = "; top\n[A]\nK=1\n\n[B]\nK=2\nX=2\n\n[C]\nK=1\n\n[D]\nK=2\n\n";
  const std::string layer = "; top\n[Q]\nold=1\n\n[Mine]\n; mine\nM=old\n[R]\nr=2\n";
  // The texts above use plain line feeds. InForm turns both the input and the expectation into the
  // form under test, so that each form is compared byte for byte.
  for (const FileForm& form : kFileForms) {
    SCOPED_TRACE(form.name);
    scratch_.Write("update.ini", InForm(before, form));
    IniDocument document = CombinedDocument(u"[B]\nK=2\n[D]\nK=2\n");
    ASSERT_TRUE(UpdateKeyInFile(document, File("update.ini").Chars(), u"K", u"B"));
    EXPECT_EQ(scratch_.Read("update.ini"), InForm(updated, form));
    // Works on the file as the first update left it: [D] is missing there and is appended with its
    // own empty line after it.
    ASSERT_TRUE(UpdateKeyInFile(document, File("update.ini").Chars(), u"K", u"D"));
    EXPECT_EQ(scratch_.Read("update.ini"), InForm(added, form));

    scratch_.Write("layer.ini", InForm(layer, form));
    IniDocument mine = CombinedDocument(u"[Mine]\nM=new\nN=added\n");
    WriteIntoLayerFile(mine, File("layer.ini").Chars(), nullptr, nullptr);
    // M=old is replaced where it stood and N follows it, before [R]. The comment, the other
    // sections and the empty lines stay, and no empty line is added, unlike in a key update.
    EXPECT_EQ(scratch_.Read("layer.ini"), InForm(Replaced(layer, "M=old\n", "M=new\nN=added\n"), form));
  }
  // Lines of other breaks keep theirs.
  scratch_.Write("update.ini", "[A]\r\nK=1\n[B]\nK=1\r\n");
  IniDocument document = CombinedDocument(u"[A]\nK=2\n");
  ASSERT_TRUE(UpdateKeyInFile(document, File("update.ini").Chars(), u"K", u"A"));
  // The file's first break is CR LF, so K=2 and the added empty lines take it, though K=1 ended in
  // a bare LF. The header [B] was not rewritten and keeps its LF.
  EXPECT_EQ(scratch_.Read("update.ini"), "[A]\r\nK=2\r\n\r\n[B]\nK=1\r\n\r\n");
}

TEST_F(ConfigSavingTest, BaseFilesApplyEachFileOnce) {
  struct Row {
    const char* name;
    Files files;
    size_t applied;  // values of L after the combine: one per file applied
    bool cycle;
  };
  Files chain;
  // c0 names c1 as its base, c1 names c2, and so on to c16, which names none. Each file adds its
  // own number to L, so the count of values tells how many files were applied.
  for (int i = 0; i < 17; ++i) {
    std::string text = i < 16 ? "#+c" + std::to_string(i + 1) + ".ini\n" : "";
    chain.push_back({"lib/c" + std::to_string(i) + ".ini", text + "[S]\n.L=" + std::to_string(i) + "\n"});
  }
  const std::vector<Row> rows = {
      {"a file naming itself", {{"lib/c0.ini", "#+c0.ini\n[S]\n.L=0\n"}}, 1, true},
      {"a two-file cycle", {{"lib/c0.ini", "#+c1.ini\n[S]\n.L=0\n"}, {"lib/c1.ini", "#+c0.ini\n[S]\n.L=1\n"}}, 2, true},
      {"a chain of 17", chain, 17, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Files of an earlier row may remain. They do no harm, because a row writes each file that its
    // chain reaches from c0.ini.
    WriteFiles(row.files);
    IniDocument document;
    // A capture for each row keeps a warning of one row from counting in the next.
    ScopedMainLogCapture capture;
    // A cycle is no failure: c0 names c1, c1 names c0 again, which is skipped with a warning, and
    // both values of L are there.
    EXPECT_TRUE(IniDocument::CombineFile(&document, File("lib/c0.ini")));
    EXPECT_EQ(ValuesOf(document, u"S", u"L").size(), row.applied);
    bool warned = false;
    for (const auto& line : capture.Texts()) warned = warned || line.find(u"applied already") != std::u16string::npos;
    EXPECT_EQ(warned, row.cycle);
  }
}

TEST_F(ConfigSavingTest, ReloadKeepsTheSettingsOfAFileThatLostThem) {
  struct Row {
    const char* name;
    std::function<void(ConfigSavingTest&)> change;
    Values value;
    bool error;
  };
  const std::vector<Row> rows = {
      {"changed", [](ConfigSavingTest& test) { test.scratch_.Write("lib/Base.ini", "[S]\nA=changed\n"); },
       {u"changed"}, false},
      {"emptied", [](ConfigSavingTest& test) { test.scratch_.Write("lib/Base.ini", ""); }, {u"first"}, true},
      {"deleted", [](ConfigSavingTest& test) { std::filesystem::remove(test.scratch_.Path("lib/Base.ini")); },
       {u"first"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scratch_.Write("lib/Base.ini", "[S]\nA=first\n");
    IniStore store(1);
    IniDocument* document = store.AddDocument(File(SavedName()), IniDocument());
    ASSERT_TRUE(Load(*document));
    IniStore* previous = GlobalConfigStore;
    // The reload works on the global store, so the local one takes its place. It is put back right
    // after the reload, before the local store goes out of scope.
    GlobalConfigStore = &store;
    row.change(*this);
    ScopedMainLogCapture capture;
    ReloadAllConfigDocuments();
    GlobalConfigStore = previous;
    // The reload replaces the contents and keeps the document object, so pointers to it stay
    // valid.
    EXPECT_EQ(store.FindLoadedFile(File(SavedName())), document);
    // An edited file gives its new value. An emptied or deleted one leaves no sections to load, so
    // the document keeps first and an error is logged.
    EXPECT_EQ(ValuesOf(*document, u"S", u"A"), row.value);
    bool error = false;
    for (const auto& line : capture.Texts()) error = error || line.find(u"no sections") != std::u16string::npos;
    EXPECT_EQ(error, row.error);
  }
}

// The writer reports a section whose defaults are under the other name, and writes it.
TEST_F(ConfigSavingTest, MisnamedSectionsAreWrittenAndReported) {
  IniDocument document = CombinedDocument(u"[PlatformOnly]\nK=1\n");
  ScopedMainLogCapture capture;
  // The defaults hold [Only] where the document holds [PlatformOnly]: the names differ by the
  // prefix alone, which is what the writer has to notice.
  document.baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[Only]\nK=0\n"));
  // The mark is set by hand, as the document was built from text and no setter has touched it.
  document.changed = 1;
  EXPECT_TRUE(WriteDocument(document, File("misnamed.ini"), WideString()));
  EXPECT_NE(scratch_.Read("misnamed.ini").find("[PlatformOnly]"), std::string::npos);
  bool reported = false;
  for (const auto& line : capture.Texts()) reported = reported || line.find(u"misnamed") != std::u16string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(ConfigSavingTest, KeyGroupsSkipValuesTooLongToBeNames) {
  IniStore store(1);
  const WideString file(u"/nowhere/Groups.ini");
  const std::u16string longText(1024, u'x');
  // The long member is skipped, so G1 gets A alone. The long group name opens no group, and B
  // after it must not fall to G1. G2 then starts normally and gets C.
  std::u16string text = u"[S]\n.Group=G1\n.Member=" + longText + u"\n.Member=A\n.Group=" + longText +
                        u"\n.Member=B\n.Group=G2\n.Member=C\n";
  store.AddDocument(file, CombinedDocument(text.c_str()));
  HashMap<NameValue, GrowableArray<NameValue>> names;
  store.GetKeyGroupsAsNames(u"S", u"Group", u"Member", names, file);
  ASSERT_EQ(names.Count(), 2);
  const GrowableArray<NameValue>* g1 = names.Find(NameValue::FromText(u"G1"));
  ASSERT_NE(g1, nullptr);
  // A count of 2 would mean that B, listed under the skipped group, was added to the group before
  // it.
  ASSERT_EQ(g1->Count(), 1);
  EXPECT_EQ(Units((*g1)[0].ToString()), u"A");
  ASSERT_NE(names.Find(NameValue::FromText(u"G2")), nullptr);
  EXPECT_EQ(names.Find(NameValue::FromText(u"G2"))->Count(), 1);
}

}  // namespace
}  // namespace keel

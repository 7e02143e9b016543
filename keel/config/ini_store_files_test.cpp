/*
 * Runs IniStore and the functions that edit single files against real files in a scratch folder.
 * The usual path is to write a file, change it through a store or a document, and compare the text
 * read back, so line breaks and blank lines count as much as values. A store made with 0 may write
 * its documents back, also when it goes out of scope; one with origin 1 does not. That is why
 * stores are enclosed in blocks where the file is checked afterwards, and why origin is set to 1
 * where a last write is unwanted.
 */
#include "keel/config/ini_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "keel/config/config_files_testing.h"
#include "keel/config/config_layers.h"
#include "keel/config/ini_file_update.h"
#include "keel/config/ini_writer.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

// Makes both members public. The writers in the unreadable-file test receive the fixture as a
// StoreFilesTest&, and a test body, being a class derived from this one, could not reach protected
// members through such a reference.
class StoreFilesTest : public ConfigFilesTest {
 public:
  using ConfigFilesTest::Dir;
  using ConfigFilesTest::scratch_;
};

TEST_F(StoreFilesTest, FilesAreFoundLoadedOrRefused) {
  IniStore store(0);
  scratch_.Write("a.ini", "[S]\nK=1\nK=2\n");
  // An empty name and a missing file both give null, and neither may leave an entry in the store,
  // which the count then checks.
  EXPECT_EQ(store.FindFile(WideString(), true), nullptr);
  EXPECT_EQ(store.FindFile(File("missing.ini"), false), nullptr);
  EXPECT_EQ(store.files.Count(), 0);
  // A file read on its own is read plainly: repeated keys are several values.
  IniDocument* document = store.FindFile(File("a.ini"), false);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(ValuesOf(*document, u"S", u"K"), (Values{u"1", u"2"}));
  EXPECT_EQ(store.FindLoadedFile(File("a.ini")), document);

  store.DisableFileOperations();
  scratch_.Write("b.ini", "[S]\nK=1\n");
  // The file exists, so null here comes from the disabled file operations alone.
  EXPECT_EQ(store.FindFile(File("b.ini"), true), nullptr);
  // Marked by hand so that the flush has a document it would otherwise write.
  document->changed = 1;
  store.Flush(true, WideString());
  EXPECT_EQ(store.files.Count(), 1);  // nothing removed while file operations are off
  EXPECT_EQ(scratch_.Read("a.ini"), "[S]\nK=1\nK=2\n");
  store.EnableFileOperations();
  // The document is still marked changed; origin 1 keeps it from being written when the store is
  // destroyed.
  store.origin = 1;
}

TEST_F(StoreFilesTest, DocumentsWithoutLayersKeepEveryValueThroughAFlush) {
  const WideString file = File("plain.ini");
  {
    IniStore store(0);
    GrowableArray<WideString> values;
    for (const char16* value : {u"a", u"b", u"c"}) values.Add(WideString(value));
    store.SetArray(u"S", u"List", values, file);
    store.SetString(u"S", u"One", u"1", file);
  }
  // No flush is called in the block: the file must be there once the store is gone. Each array
  // value has its own line, in order, and a blank line closes the section.
  EXPECT_EQ(scratch_.Read("plain.ini"), "[S]\r\nList=a\r\nList=b\r\nList=c\r\nOne=1\r\n\r\n");
  IniStore store(1);
  EXPECT_EQ(ValuesOf(*store.FindFile(file, false), u"S", u"List"), (Values{u"a", u"b", u"c"}));
}

TEST_F(StoreFilesTest, RemovingSections) {
  IniStore store(0);
  scratch_.Write("r.ini", "[Keep]\nK=1\n[Drop Me]\nD=1\n[Also Drop]\nD=2\n");
  const WideString file = File("r.ini");
  // The text is matched anywhere in the name and in any case: "drop" takes both "Drop Me" and
  // "Also Drop".
  EXPECT_TRUE(store.RemoveSectionsContaining(u"drop", file));
  EXPECT_EQ(store.FindLoadedFile(file)->sections.Count(), 1);
  EXPECT_EQ(scratch_.Read("r.ini"), "[Keep]\nK=1\n[Drop Me]\nD=1\n[Also Drop]\nD=2\n");  // memory only
  // The sections in memory decide. The file still lists three, but Keep is the last one the store
  // holds, so removing it removes the file too.
  EXPECT_TRUE(store.RemoveSection(u"keep", file));
  EXPECT_FALSE(scratch_.Exists("r.ini"));  // the last section went: the file is deleted
  EXPECT_FALSE(store.RemoveSection(u"Keep", file));

  scratch_.Write("w.ini", "[One]\nA=1\n[Two]\nB=2\n");
  EXPECT_TRUE(store.RemoveSection(u"One", File("w.ini")));
  // Here another section remains, so only the text of [One] goes; the rest keeps its bare \n line
  // ends.
  EXPECT_EQ(scratch_.Read("w.ini"), "[Two]\nB=2\n");
  store.origin = 1;
}

TEST_F(StoreFilesTest, VisitAndSizes) {
  IniStore store(1);
  const WideString file(u"/nowhere/v.ini");
  // The document is handed over directly, so no file has to exist under this name.
  store.AddDocument(file, CombinedDocument(u"[S]\nA=1\nB=%BASEDIR%\n"));
  std::vector<std::u16string> seen;
  EXPECT_TRUE(store.VisitSection(Callback<void(const char16*, const char16*)>::BindLambda(
                                     [&](const char16* key, const char16* value) {
                                       seen.push_back(std::u16string(key) + u"=" + value);
                                     }),
                                 u"S", file));
  ASSERT_EQ(seen.size(), 2u);
  // Only the replacement of the placeholder is checked, not the text that takes its place.
  EXPECT_NE(seen[1], u"B=%BASEDIR%");
  const int64 before = store.GetMemorySize();
  store.SetString(u"T", u"Long", WideString(4000, u'x').Chars(), file);
  // The value alone is 4000 two-byte units, 8000 bytes, so the bound holds however the rest is
  // counted.
  EXPECT_GE(store.GetMemorySize(), before + 4000);
}

TEST_F(StoreFilesTest, EquivalentValues) {
  // The leading dots add a second value under K; a plain K=Abc would have replaced 1.0.
  const IniDocument document = CombinedDocument(u"[S]\n.K=1.0\n.K=Abc\n");
  const IniSection* section = document.FindSection(WideString(u"S"));
  const NameValue key = NameValue::FromText(u"K");
  // Numbers compare by value (1.0 and 1) and text without regard to case, but 1x is not taken for
  // the number 1. A null section holds nothing, so the answer is false.
  EXPECT_TRUE(HasEquivalentValue(section, key, WideString(u"1")));
  EXPECT_TRUE(HasEquivalentValue(section, key, WideString(u"abc")));
  EXPECT_FALSE(HasEquivalentValue(section, key, WideString(u"1x")));
  EXPECT_FALSE(HasEquivalentValue(nullptr, key, WideString(u"1")));
}

TEST_F(StoreFilesTest, UpdatingOneKeyLeavesTheRestOfTheFile) {
  const std::string before = "; top\r\n[A]\r\nX=1\r\n\r\n";
  // The file gets one blank line at its end.
  const std::string after = "[C]\r\nZ=3\r\n\r\n";
  scratch_.Write("u.ini", before + "[B]\r\nY=old\r\nOther=1\r\nY=old again\r\n\r\n[C]\r\nZ=3\r\n");
  IniDocument document = CombinedDocument(u"[B]\nY=new\nNew=added\n[D]\nW=4\n");
  // Y stands twice in [B]: both lines take the new value, while Other between them stays.
  ASSERT_TRUE(UpdateKeyInFile(document, File("u.ini").Chars(), u"Y", u"B"));
  EXPECT_EQ(scratch_.Read("u.ini"), before + "[B]\r\nY=new\r\nOther=1\r\nY=new\r\n\r\n" + after);
  // Repeating the update must change nothing; above all the blank line at the end must not grow
  // into two.
  ASSERT_TRUE(UpdateKeyInFile(document, File("u.ini").Chars(), u"Y", u"B"));
  EXPECT_EQ(scratch_.Read("u.ini"), before + "[B]\r\nY=new\r\nOther=1\r\nY=new\r\n\r\n" + after);
  // New has no line yet, so it goes after the last line of [B], ahead of the blank line that
  // closes the section.
  ASSERT_TRUE(UpdateKeyInFile(document, File("u.ini").Chars(), u"New", u"B"));
  EXPECT_EQ(scratch_.Read("u.ini"), before + "[B]\r\nY=new\r\nOther=1\r\nY=new\r\nNew=added\r\n\r\n" + after);
  // [D] is not in the file at all and is added as a whole section at the end.
  ASSERT_TRUE(UpdateKeyInFile(document, File("u.ini").Chars(), u"W", u"D"));
  EXPECT_EQ(scratch_.Read("u.ini"),
            before + "[B]\r\nY=new\r\nOther=1\r\nY=new\r\nNew=added\r\n\r\n[C]\r\nZ=3\r\n\r\n[D]\r\nW=4\r\n\r\n");
  EXPECT_FALSE(UpdateKeyInFile(document, File("u.ini").Chars(), u"Missing", u"B"));
}

TEST_F(StoreFilesTest, WritingIntoALayerFileKeepsItsOtherSections) {
  scratch_.Write("layer.ini", "; comment at the top\r\n[Q]\r\nold=1\r\n[Mine]\r\nM=old\r\n[R]\r\nr=2\r\n");
  IniDocument document = CombinedDocument(u"[Mine]\nM=new\n");
  // Unlike a key update, this adds no blank line at the end of the file.
  WriteIntoLayerFile(document, File("layer.ini").Chars(), nullptr, nullptr);
  EXPECT_EQ(scratch_.Read("layer.ini"), "; comment at the top\r\n[Q]\r\nold=1\r\n[Mine]\r\nM=new\r\n[R]\r\nr=2\r\n");
}

// Zero units end their line only: the lines after a zero-filled block are kept by a save of
// the store and by a key update, which also keeps the block as it was.
TEST_F(StoreFilesTest, LinesAfterZeroBytesSurviveSaves) {
  const std::string zeros(16, '\0');
  const std::string before = "[A]\r\nX=1\r\n" + zeros + "\r\n[B]\r\nY=2\r\n";
  scratch_.Write("z.ini", before);
  {
    IniStore store(0);
    ASSERT_TRUE(store.SetString(u"A", u"Z", u"3", File("z.ini")));
    store.Flush(true, WideString());
  }
  // Compared by value, since the bytes of the zero block are checked only for the key update
  // below.
  IniDocument back;
  IniDocument::Read(back, File("z.ini"));
  EXPECT_EQ(ValuesOf(back, u"A", u"X"), Values{u"1"});
  EXPECT_EQ(ValuesOf(back, u"A", u"Z"), Values{u"3"});
  EXPECT_EQ(ValuesOf(back, u"B", u"Y"), Values{u"2"});

  scratch_.Write("z.ini", before);
  IniDocument document = CombinedDocument(u"[A]\nX=9\n");
  ASSERT_TRUE(UpdateKeyInFile(document, File("z.ini").Chars(), u"X", u"A"));
  // The zero block counts as a line of [A], so the blank line that closes the section comes after
  // it.
  EXPECT_EQ(scratch_.Read("z.ini"), "[A]\r\nX=9\r\n" + zeros + "\r\n\r\n[B]\r\nY=2\r\n\r\n");
}

// A file that exists but cannot be read is never written over, whatever writes: the store's
// save, a key update, a write into a layer file, the write-back of a layered load.
TEST_F(StoreFilesTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string text = "[S]\r\nA=kept\r\n[T]\r\nB=kept\r\n";
  const std::string saved = std::string(kSaved) + "/Linux64/Demo.ini";
  struct Row {
    const char* name;
    std::string file;
    std::function<void(StoreFilesTest&, const WideString&)> write;
  };
  const Row rows[] = {
      {"a save of the store", "u.ini",
       [](StoreFilesTest&, const WideString& file) {
         IniStore store(0);
         store.SetString(u"S", u"A", u"new", file);
         store.Flush(true, WideString());
       }},
      {"a section removed from the store", "u.ini",
       [](StoreFilesTest&, const WideString& file) {
         IniStore store(0);
         store.SetString(u"S", u"A", u"new", file);
         store.RemoveSection(u"S", file);
         store.Flush(true, WideString());
       }},
      {"a key update", "u.ini",
       [](StoreFilesTest&, const WideString& file) {
         IniDocument document = CombinedDocument(u"[S]\nA=new\n");
         EXPECT_FALSE(UpdateKeyInFile(document, file.Chars(), u"A", u"S"));
       }},
      {"a write into a layer file", "u.ini",
       [](StoreFilesTest&, const WideString& file) {
         IniDocument document = CombinedDocument(u"[S]\nA=new\n");
         WriteIntoLayerFile(document, file.Chars(), nullptr, nullptr);
       }},
      {"the write-back of a layered load and a later save", saved,
       [](StoreFilesTest& test, const WideString& file) {
         // The library layer lets the load succeed without the saved file, and C=new then differs
         // from its C=lib, which gives the later save something to write.
         test.scratch_.Write("lib/Base.ini", "[S]\nA=lib\n[U]\nC=lib\n");
         IniDocument document;
         EXPECT_TRUE(LoadConfigDocument(document, u"Demo", test.Dir("lib").Chars(), test.Dir("app").Chars(), true,
                                        nullptr, true, test.Dir(kSaved).Chars()));
         IniDocument::SetString(document, u"U", u"C", u"new");
         IniDocument::WriteToFile(document, file);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Written afresh for each row, as most rows share one file name.
    scratch_.Write(row.file, text);
    {
      // The file is unreadable until this block ends. The stores and documents of a writer are
      // destroyed before that, so whatever they write on destruction is covered too.
      UnreadableFileLayer layer(scratch_.Wide(row.file));
      row.write(*this, File(row.file));
    }
    EXPECT_EQ(scratch_.Read(row.file), text);
  }
}

// A configuration file kept as a symbolic link (to a file under version control, say) gets the
// save, and stays a link.
TEST_F(StoreFilesTest, SavingAFileThatIsASymbolicLinkChangesTheFileItNames) {
  scratch_.MakeDirectories("kept");
  scratch_.Write("kept/real.ini", "[S]\r\nA=1\r\n");
  ASSERT_TRUE(scratch_.Link("kept/real.ini", "link.ini"));
  {
    IniStore store(0);
    ASSERT_TRUE(store.SetString(u"S", u"B", u"2", File("link.ini")));
    store.Flush(true, WideString());
  }
  // A save that put a new file under the name would turn the link into a plain file and leave the
  // real one without B.
  EXPECT_TRUE(std::filesystem::is_symlink(scratch_.Path("link.ini")));
  EXPECT_EQ(scratch_.Read("kept/real.ini"), "[S]\r\nA=1\r\nB=2\r\n");
}

}  // namespace
}  // namespace keel

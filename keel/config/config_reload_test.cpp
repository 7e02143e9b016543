// Reloading the documents of the global store: each from where it came, without losing what the
// user set and without leaving anything to be written back, while other threads read.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "keel/config/config_files_testing.h"
#include "keel/config/config_layers.h"
#include "keel/config/ini_store.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

class ConfigReloadTest : public ConfigFilesTest {
 public:
  using ConfigFilesTest::File;
  using ConfigFilesTest::scratch_;

  void SetUp() override {
    ConfigFilesTest::SetUp();
    previous_ = GlobalConfigStore;
    GlobalConfigStore = &store_;
  }
  void TearDown() override {
    GlobalConfigStore = previous_;
    ConfigFilesTest::TearDown();
  }

  static std::string SavedName() { return std::string(kSaved) + "/Linux64/Demo.ini"; }
  // The Demo document loaded into the store under its saved file's name, as the start-up does,
  // with its saved copies in savedDirectory.
  IniDocument* LoadLayered(const std::string& savedDirectory = kSaved) {
    IniDocument* document = store_.AddDocument(File(savedDirectory + "/Linux64/Demo.ini"), IniDocument());
    EXPECT_TRUE(LoadConfigDocument(*document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, true,
                                   Dir(savedDirectory).Chars()));
    return document;
  }

  IniStore store_{0};
  IniStore* previous_ = nullptr;
  // Set by a row: the files it names cannot be read during the reload.
  std::unique_ptr<UnreadableFileLayer> unreadable_;
};

TEST_F(ConfigReloadTest, EachDocumentComesBackFromItsOwnFilesUnchanged) {
  struct Row {
    const char* name;
    // Loads the document and makes the changes the reload must keep or pick up; returns it.
    std::function<IniDocument*(ConfigReloadTest&)> prepare;
    const char16* section;
    const char16* key;
    Values values;
    // The file that holds the document's values afterwards, and what it must hold then.
    std::string file;
    std::string fileText;
  };
  const std::vector<Row> rows = {
      {"a plain file picks up its own edit",
       [](ConfigReloadTest& test) {
         test.scratch_.Write("plain.ini", "[P]\nK=user data\n");
         IniDocument* document = test.store_.FindFile(test.File("plain.ini"), false);
         test.scratch_.Write("plain.ini", "[P]\nK=edited\n");
         return document;
       },
       u"P", u"K", {u"edited"}, "plain.ini", "[P]\nK=edited\n"},
      {"a plain file keeps an unsaved setting",
       [](ConfigReloadTest& test) {
         test.scratch_.Write("plain.ini", "[P]\nK=user data\n");
         test.store_.SetString(u"P", u"J", u"typed", test.File("plain.ini"));
         return test.store_.FindFile(test.File("plain.ini"), false);
       },
       u"P", u"J", {u"typed"}, "plain.ini", "[P]\nK=user data\nJ=typed\n"},
      {"a layered document picks up its layers",
       [](ConfigReloadTest& test) {
         test.scratch_.Write("lib/Base.ini", "[S]\nA=lib\n");
         IniDocument* document = test.LoadLayered();
         std::filesystem::remove(test.scratch_.Path(SavedName()));
         test.scratch_.Write("lib/Base.ini", "[S]\nA=changed\n");
         return document;
       },
       u"S", u"A", {u"changed"}, SavedName(), ""},
      {"a layered document keeps an unsaved setting",
       [](ConfigReloadTest& test) {
         test.scratch_.Write("lib/Base.ini", "[S]\nA=lib\n");
         IniDocument* document = test.LoadLayered();
         test.store_.SetString(u"S", u"B", u"typed", test.File(SavedName()));
         return document;
       },
       u"S", u"B", {u"typed"}, SavedName(), "[S]\r\nB=typed\r\n\r\n"},
      {"a layered document saved in a directory of its own keeps the saved file's settings",
       [](ConfigReloadTest& test) {
         // C only in the layers: a saved copy in its own directory is still written as one,
         // holding only what differs from them.
         test.scratch_.Write("lib/Base.ini", "[S]\nA=lib\nC=lib\n");
         test.scratch_.MakeDirectories("own/Linux64");
         test.scratch_.Write("own/Linux64/Demo.ini", "[S]\nA=typed\n");
         IniDocument* document = test.LoadLayered("own");
         test.store_.SetString(u"S", u"B", u"typed", test.File("own/Linux64/Demo.ini"));
         return document;
       },
       u"S", u"A", {u"typed"}, "own/Linux64/Demo.ini", "[S]\nA=typed\nB=typed\n"},
      {"a layered document whose saved file cannot be read keeps its settings",
       [](ConfigReloadTest& test) {
         test.scratch_.Write("lib/Base.ini", "[S]\nA=lib\n");
         test.scratch_.Write(SavedName(), "[S]\r\nA=user\r\n\r\n");
         IniDocument* document = test.LoadLayered();
         test.unreadable_ = std::make_unique<UnreadableFileLayer>(test.scratch_.Wide(SavedName()));
         return document;
       },
       u"S", u"A", {u"user"}, SavedName(), "[S]\r\nA=user\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConfigFilesTest::TearDown();
    for (const char* dir : {"lib", "app", "home", "state", "own"}) std::filesystem::remove_all(scratch_.Path(dir));
    ConfigFilesTest::SetUp();
    IniDocument* document = row.prepare(*this);
    ASSERT_NE(document, nullptr);
    ReloadAllConfigDocuments();
    unreadable_.reset();
    EXPECT_EQ(ValuesOf(*document, row.section, row.key), row.values);
    EXPECT_EQ(document->changed, 0);
    store_.Flush(true, WideString());  // nothing is left to be written over the files
    EXPECT_EQ(scratch_.Read(row.file), row.fileText);
  }
}

// Readers on other threads while the main thread reloads: each read finds the value of one of
// the two versions of the file, never freed memory.
TEST_F(ConfigReloadTest, ReadersOnOtherThreadsSeeOneVersionOrTheOther) {
  scratch_.Write("lib/Base.ini", "[S]\nA=first\nB=1\n");
  const WideString saved = File(SavedName());
  LoadLayered();
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      WideString text;
      int32 number = 0;
      while (!done.load(std::memory_order_relaxed)) {
        if (!store_.GetString(u"S", u"A", &text, saved) || !store_.GetInt(u"S", u"B", &number, saved)) {
          ++wrong;
          continue;
        }
        const bool first = WideString::Equals(text, WideString(u"first"), false);
        const bool second = WideString::Equals(text, WideString(u"second"), false);
        if ((!first && !second) || number < 1 || number > 2) ++wrong;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    scratch_.Write("lib/Base.ini", i % 2 == 0 ? "[S]\nA=second\nB=2\n" : "[S]\nA=first\nB=1\n");
    ReloadAllConfigDocuments();
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Every reader the store lets run on other threads, while the main thread reloads: each sees
// one version of the file or the other, whole, and never a document half replaced.
TEST_F(ConfigReloadTest, EveryReaderForOtherThreadsRunsDuringReloads) {
  const char* versions[2] = {"[S]\nA=first\nB=1\n[Groups:q]\nGroup=g1\nMember=m1\n",
                             "[S]\nA=second\nB=2\n[Groups:q]\nGroup=g2\nMember=m2\n[Extra:q]\nX=1\n"};
  scratch_.Write("lib/Base.ini", versions[0]);
  const WideString saved = File(SavedName());
  LoadLayered();
  using Check = std::function<bool()>;
  const Check checks[] = {
      [&] {
        GrowableArray<WideString> names;
        if (!store_.GetSectionNames(saved, &names)) return false;
        return names.Count() == 2 || names.Count() == 3;
      },
      [&] {
        GrowableArray<WideString> names;
        if (!store_.GetSectionNamesByQualifier(saved, WideString(u"Q"), &names, 8)) return false;
        return names.Count() >= 1 && names.Count() <= 2 &&
               names.FindIndexWhere([](const WideString& name) {
                 return WideString::Equals(name, WideString(u"Groups:q"), true);
               }) >= 0;
      },
      [&] {
        HashMap<WideString, GrowableArray<WideString>> groups;
        store_.GetKeyGroupsAsTexts(u"Groups:q", u"Group", u"Member", groups, saved);
        if (groups.Count() != 1) return false;
        const GrowableArray<WideString>* first = groups.Find(WideString(u"g1"));
        const GrowableArray<WideString>* second = groups.Find(WideString(u"g2"));
        const GrowableArray<WideString>* members = first != nullptr ? first : second;
        return members != nullptr && members->Count() == 1 &&
               WideString::Equals((*members)[0], WideString(first != nullptr ? u"m1" : u"m2"), false);
      },
      [&] {
        HashMap<NameValue, GrowableArray<NameValue>> groups;
        store_.GetKeyGroupsAsNames(u"Groups:q", u"Group", u"Member", groups, saved);
        return groups.Count() == 1;
      },
      [&] {
        std::u16string seen;
        const bool found = store_.VisitSection(Callback<void(const char16*, const char16*)>::BindLambda(
                                                   [&](const char16* key, const char16* value) {
                                                     seen += std::u16string(key) + u"=" + value + u";";
                                                   }),
                                               u"S", saved);
        return found && (seen == u"A=first;B=1;" || seen == u"A=second;B=2;");
      },
  };
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (const Check& check : checks) {
    readers.emplace_back([&] {
      do {
        if (!check()) ++wrong;
      } while (!done.load(std::memory_order_relaxed));
    });
  }
  for (int i = 0; i < 200; ++i) {
    scratch_.Write("lib/Base.ini", versions[(i + 1) % 2]);
    ReloadAllConfigDocuments();
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace keel

/*
 * Drives the store's two public functions against real files. The fixture gives each test an empty
 * temporary directory by way of XDG_CONFIG_HOME, and puts the variable back afterwards. Helpers
 * read and write the store file directly, so tests can compare exact bytes and supply files the
 * store did not write. Refusals are checked both by the returned value and, in places, by the
 * state of the file afterwards.
 */
#include "keel/platform/persistent_value_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace keel {
namespace {

// Points the configuration directory at a fresh temporary directory for one test.
class PersistentValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keel-store-test-XXXXXX";
    // mkdtemp writes the chosen name into the array, which is why pattern is not a pointer to a
    // literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    hadPrevious_ = previous != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (hadPrevious_) previous_ = previous;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadPrevious_) {
      setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    } else {
      // A variable that was absent is removed again, not left set to an empty text.
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(root_);
  }

  std::string StorePath() const { return root_ + "/keel/TestStore.ini"; }
  std::string FileText() const {
    // Binary mode, so that no line ending is translated before the bytes are compared.
    std::ifstream file(StorePath(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void WriteFile(const std::string& text) const {
    std::filesystem::create_directories(root_ + "/keel");
    std::ofstream(StorePath(), std::ios::binary) << text;
  }
  std::u16string Read(const char16* section, const char16* key) const {
    char16 out[128] = u"untouched";
    const int32 length = ReadPersistentValue(u"TestStore", section, key, out, 128);
    return length < 0 ? u"<none>" : std::u16string(out);
  }

  std::string root_;
  std::string previous_;
  bool hadPrevious_ = false;
};

TEST_F(PersistentValueStoreTest, WrittenValuesAreReadBackAndTheRestIsKept) {
  EXPECT_EQ(Read(u"Ids", u"First"), u"<none>");
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"Ids", u"First", u"one"));
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"Ids", u"Second", u"two"));
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"Other", u"First", u"\u00e9t\u00e9 \u6771"));
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"ids", u"FIRST", u"uno"));  // case is ignored
  EXPECT_EQ(Read(u"Ids", u"First"), u"uno");
  EXPECT_EQ(Read(u"IDS", u"second"), u"two");
  EXPECT_EQ(Read(u"Other", u"First"), u"\u00e9t\u00e9 \u6771");
  EXPECT_EQ(Read(u"Other", u"Second"), u"<none>");
  // The fourth write replaced the first line where it stood: the key takes the new spelling FIRST,
  // while the header keeps [Ids]. Second went to the end of its section, and [Other] to the end of
  // the file.
  EXPECT_EQ(FileText(),
            "[Ids]\nFIRST=uno\nSecond=two\n[Other]\nFirst=\xc3\xa9t\xc3\xa9 \xe6\x9d\xb1\n");

  struct stat info;
  ASSERT_EQ(stat(StorePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root_ + "/keel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/keel")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);  // no temporary file is left behind
}

TEST_F(PersistentValueStoreTest, ReadsHandEditedFiles) {
  // Mixes CRLF and LF lines, blanks around a key and value, and a last line without a line break.
  WriteFile("; comment\r\n[ Ids ]\r\n  Key = spaced value \r\nother=x\r\n[Next]\nKey=next");
  EXPECT_EQ(Read(u"Ids", u"Key"), u"<none>");  // "[ Ids ]" names the section " Ids "
  WriteFile("; comment\r\n[Ids]\r\n  Key = spaced value \r\nother=x\r\n[Next]\nKey=next");
  EXPECT_EQ(Read(u"Ids", u"Key"), u"spaced value");
  EXPECT_EQ(Read(u"Next", u"Key"), u"next");
  // Next ends the file without a line break, so one must be put before the new line or it would
  // run on from "Key=next".
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"Next", u"Added", u"a"));
  EXPECT_EQ(Read(u"Next", u"Key"), u"next");
  EXPECT_EQ(Read(u"Next", u"Added"), u"a");
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"Ids", u"Key", u"v"));
  // Only the rewritten Key line loses its blanks and its '\r'; the other lines keep their endings.
  EXPECT_EQ(FileText(), "; comment\r\n[Ids]\r\nKey=v\nother=x\r\n[Next]\nKey=next\nAdded=a\n");
}

TEST_F(PersistentValueStoreTest, ASmallBufferGetsACutTextAndTheWholeLength) {
  ASSERT_TRUE(WritePersistentValue(u"TestStore", u"Ids", u"Key", u"0123456789"));
  char16 out[4];
  // Four units hold three characters and the terminator, yet the result is the full length of 10.
  EXPECT_EQ(ReadPersistentValue(u"TestStore", u"Ids", u"Key", out, 4), 10);
  EXPECT_EQ(std::u16string(out), u"012");
  // With no buffer the call just measures the value.
  EXPECT_EQ(ReadPersistentValue(u"TestStore", u"Ids", u"Key", nullptr, 0), 10);
}

TEST_F(PersistentValueStoreTest, RefusesWhatItCannotStore) {
  // Covers an empty name, a leading dot, a slash and a blank, for writing and reading alike.
  for (const char16* store : {u"", u".hidden", u"../escape", u"a/b", u"with space"}) {
    EXPECT_FALSE(WritePersistentValue(store, u"Ids", u"Key", u"v"));
    EXPECT_EQ(ReadPersistentValue(store, u"Ids", u"Key", nullptr, 0), -1);
  }
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"Ke=y", u"v"));
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"[Key", u"v"));
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"", u"v"));
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"I]ds", u"Key", u"v"));
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"Key", u"two\nlines"));
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"Key", nullptr));
  // Names and values are checked before anything is created, so the refused writes leave no file.
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

TEST_F(PersistentValueStoreTest, UnwritableOrUnreadableStores) {
  // A regular file where a directory would go: nothing can be created, even by root.
  std::ofstream(root_ + "/blocker") << "x";
  setenv("XDG_CONFIG_HOME", (root_ + "/blocker/sub").c_str(), 1);
  // Making the levels gets past "blocker", which exists, and fails at "sub", whose parent is no
  // directory.
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"Key", u"v"));
  EXPECT_EQ(ReadPersistentValue(u"TestStore", u"Ids", u"Key", nullptr, 0), -1);
  setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: the home fallback
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);

  // A file too big to be a store is neither read nor replaced.
  WriteFile("[Ids]\nKey=v\n" + std::string(1 << 20, ';'));
  // The 12 bytes before the filler put the file just over the limit of 1 << 20, so even the valid
  // entry at its start is not found.
  EXPECT_EQ(Read(u"Ids", u"Key"), u"<none>");
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"Key", u"w"));
  // Still over the limit, so the refused write did not put a short file in its place.
  EXPECT_GT(std::filesystem::file_size(StorePath()), 1u << 20);

  // A symbolic link is not followed.
  std::filesystem::remove(StorePath());
  std::ofstream(root_ + "/target.ini") << "[Ids]\nKey=v\n";
  std::filesystem::create_symlink(root_ + "/target.ini", StorePath());
  EXPECT_EQ(Read(u"Ids", u"Key"), u"<none>");
  // The write loads the old file first, and that step already fails on the link, so no replacement
  // is attempted.
  EXPECT_FALSE(WritePersistentValue(u"TestStore", u"Ids", u"Key", u"w"));
}

}  // namespace
}  // namespace keel

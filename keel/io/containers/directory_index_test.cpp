/*
 * Tests the directory index from building through saving to loading, and the two path helpers. The
 * index tests add paths to a builder, serialise it with or without a key and read the bytes back,
 * then check the walks or the failure status. To get bytes the builder would not write, they cut
 * or overwrite serialised bytes, or change the links of a loaded index and save it again. The path
 * helpers are driven by tables of inputs and expected results.
 */
#include "keel/io/containers/directory_index.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/codec/aes256.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/memory_stream.h"

namespace keel {
namespace {

WideString W(const char16* text) { return WideString(text); }

TEST(DirectoryIndexTest, FilesJoinTheirDirectoriesNewestFirst) {
  DirectoryIndexBuilder builder(W(u"/"));
  const int32 x = builder.AddFile(W(u"/a/x"));
  const int32 y = builder.AddFile(W(u"/a/y"));
  builder.AddFile(W(u"/A/b/z"));  // the same directory a, without regard to case
  ASSERT_EQ(builder.directories.Count(), 3);  // root, a, b
  const int32 a = builder.directories[0].firstChild;
  // No sibling means that "/A/b/z" did not add a second directory under the root.
  EXPECT_EQ(builder.directories[a].nextSibling, -1);
  // y was added after x, so it heads the chain and links on to x; z went into b and does not
  // appear here.
  EXPECT_EQ(builder.directories[a].firstFile, y);
  EXPECT_EQ(builder.files[y].nextFile, x);
  EXPECT_EQ(builder.strings.FindOrAddIndex(u"A", 1), builder.directories[a].name);
  EXPECT_TRUE(WideString::Equals(builder.strings.strings[builder.directories[a].name], W(u"a"), false));

  // Lets the failed check surface as an exception that EXPECT_THROW can catch. Parent 7 lies
  // outside the three directories.
  ScopedCheckThrows throws;
  EXPECT_THROW(builder.FindOrAddChildDirectory(u"q", 1, 7), CheckFailedError);
}

TEST(DirectoryIndexTest, SerialisedIndexReadsBackWithAndWithoutAKey) {
  for (bool encrypted : {false, true}) {
    DirectoryIndexBuilder builder(W(u"/root/"));
    for (const char16* path : {u"/root/a/one", u"/root/a/two", u"/root/b/c/three", u"/root/four"}) {
      // AddFile sets user data to 0, so finding 42 after the load shows that the field was really
      // stored and read.
      builder.files[builder.AddFile(W(path))].userData = 42;
    }
    const AesKey key = encrypted ? AesKey::FromBytes(reinterpret_cast<const uint8*>("0123456789abcdef0123456789abcdef")) : AesKey();
    GrowableArray<uint8> bytes;
    SerializeDirectoryIndex(std::move(builder), bytes, key);
    if (encrypted) {
      EXPECT_EQ(bytes.Count() % 16, 0);
    }
    DirectoryIndex index;
    OperationStatus status;
    ReadDirectoryIndex(&index, &status, bytes, key);
    ASSERT_TRUE(status.IsSuccess()) << encrypted;
    EXPECT_TRUE(WideString::Equals(index.mountPoint, W(u"/root/"), false));
    // A loaded index has the plain string array but no lookup map, so the name index of "b" is
    // found by a linear search before the child can be looked up by it.
    const int32 b = index.FindChildDirectory(
        [&index] {
          for (int32 i = 0; i < index.strings.Count(); ++i) {
            if (WideString::Equals(index.strings[i], W(u"b"), false)) return i;
          }
          return -1;
        }(),
        0);
    ASSERT_NE(b, -1);
    const int32 c = index.GetFirstChild(b);
    EXPECT_TRUE(WideString::Equals(index.GetDirectoryName(c), W(u"c"), false));
    const int32 three = index.GetFirstFile(c);
    EXPECT_TRUE(WideString::Equals(index.GetFileName(three), W(u"three"), false));
    EXPECT_EQ(index.GetFileUserData(three), 42);
    EXPECT_EQ(index.GetNextFile(three), -1);
    // Index -1 is passed through as "none", so a caller can chain the walks without testing each
    // result.
    EXPECT_EQ(index.GetFirstFile(-1), -1);
  }
}

// The padding that makes whole AES blocks repeats the serialised bytes' own start.
TEST(DirectoryIndexTest, EncryptedIndexIsPaddedWithItsLeadingBytes) {
  // Returns a new builder for each call, because SerializeDirectoryIndex moves the contents out of
  // the one it is given.
  auto build = [] {
    DirectoryIndexBuilder builder(W(u"/m/"));
    builder.AddFile(W(u"/m/file"));
    return builder;
  };
  GrowableArray<uint8> plain, padded;
  SerializeDirectoryIndex(build(), plain, AesKey());
  const AesKey key = AesKey::FromBytes(reinterpret_cast<const uint8*>("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
  SerializeDirectoryIndex(build(), padded, key);
  // Guards the test itself: if the plain size were already a multiple of 16, there would be no
  // padding to compare.
  ASSERT_NE(plain.Count() % 16, 0);
  ASSERT_EQ(padded.Count(), (plain.Count() + 15) / 16 * 16);
  AesDecryptBuffer(padded.Data(), uint32(padded.Count()), key);
  for (int32 i = 0; i < padded.Count(); ++i) {
    // Past the plain size the expected byte comes from the start again: the first padding byte
    // must equal plain[0], the next plain[1].
    EXPECT_EQ(padded[i], i < plain.Count() ? plain[i] : plain[i - plain.Count()]) << i;
  }
}

// Any prefix of a serialised index, and any single damaged byte, loads cleanly or fails.
TEST(DirectoryIndexTest, DamagedBytesFailToLoad) {
  ScopedLogLevelOverride quiet(&SystemLog, kLogLevelNone);  // the string reader reports each
  DirectoryIndexBuilder builder(W(u"/"));
  for (const char16* path : {u"/a/b/c", u"/a/d", u"/e"}) builder.AddFile(W(path));
  GrowableArray<uint8> bytes;
  SerializeDirectoryIndex(std::move(builder), bytes, AesKey());
  int32 failures = 0;
  // Starts at 1 because empty input is reported with a different code, kFailed, and would not be
  // counted below.
  for (int32 length = 1; length < bytes.Count(); ++length) {
    GrowableArray<uint8> part;
    part.CopyFrom(bytes.Data(), length, 0);
    DirectoryIndex index;
    OperationStatus status;
    ReadDirectoryIndex(&index, &status, part, AesKey());
    failures += status.code == int32(StatusCode::kCorrupt) ? 1 : 0;
  }
  // There are Count() - 1 prefixes, and each must fail: the plain form ends with its last string,
  // so any cut loses bytes that the load needs.
  EXPECT_EQ(failures, bytes.Count() - 1);
  for (int32 at = 0; at < bytes.Count(); ++at) {
    // As the top byte of an int32, 0xFF makes the value negative and 0x7F makes it at least
    // 0x7F000000, far above the entry limits. 0x03 in the lowest byte can give a small index that
    // is still inside the arrays.
    for (uint8 value : {uint8(0xFF), uint8(0x7F), uint8(0x03)}) {
      GrowableArray<uint8> damaged = bytes;
      damaged[at] = value;
      DirectoryIndex index;
      OperationStatus status;
      ReadDirectoryIndex(&index, &status, damaged, AesKey());
      // Either outcome is accepted, since a changed byte in a name or in user data can still load.
      // What must hold is that a failed load leaves no directories behind.
      if (!status.IsSuccess()) {
        EXPECT_EQ(index.directories.Count(), 0);
        continue;
      }
      // What loads has every link inside its arrays, so the walks stay inside them.
      for (int32 d = 0; d < index.directories.Count(); ++d) {
        index.FindChildDirectory(0, d);
        // The step cap turns a looping chain into a finished test instead of a hang.
        for (int32 f = index.GetFirstFile(d), steps = 0; f != -1 && steps < 100; f = index.GetNextFile(f), ++steps) {
          index.GetFileName(f);
        }
      }
    }
  }
}

// Links inside the arrays can still make a cycle or share an entry, and a walk over such an
// index would never end: only the one tree from the root that the builder makes loads.
TEST(DirectoryIndexTest, LinksThatDoNotFormOneTreeFailToLoad) {
  // Gives directories root 0, a 1, b 2 and e 3, and files c 0, d 1 and f 2. The root's first child
  // is e, the newest, whose sibling is a.
  DirectoryIndexBuilder builder(W(u"/"));
  for (const char16* path : {u"/a/b/c", u"/a/d", u"/e/f"}) builder.AddFile(W(path));
  GrowableArray<uint8> bytes;
  SerializeDirectoryIndex(std::move(builder), bytes, AesKey());
  DirectoryIndex sound;
  OperationStatus status;
  ReadDirectoryIndex(&sound, &status, bytes, AesKey());
  ASSERT_TRUE(status.IsSuccess());
  ASSERT_GE(sound.directories.Count(), 3);
  ASSERT_GE(sound.files.Count(), 3);

  struct Case {
    const char* label;
    void (*damage)(DirectoryIndex&);
  };
  // Every changed link stays inside the arrays, so LinksAreInRange passes and LinksFormTree has to
  // refuse. The first three cases come back to an entry already marked. In the fourth, file f
  // hangs from both the root and e. In the fifth, only 1 of 4 directories is reached. The last is
  // caught by the separate test of the root's sibling.
  const Case cases[] = {
      {"a directory its own sibling", [](DirectoryIndex& i) { i.directories[1].nextSibling = 1; }},
      {"a child pointing back at the root", [](DirectoryIndex& i) { i.directories[1].firstChild = 0; }},
      {"a file its own successor", [](DirectoryIndex& i) { i.files[0].nextFile = 0; }},
      {"one file in two directories",
       [](DirectoryIndex& i) { i.directories[0].firstFile = i.directories[i.directories.Count() - 1].firstFile; }},
      {"a directory left unreached", [](DirectoryIndex& i) { i.directories[0].firstChild = -1; }},
      {"a sibling of the root", [](DirectoryIndex& i) { i.directories[0].nextSibling = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a new copy, so that damage from one does not carry over to the next.
    DirectoryIndex damaged = sound;
    c.damage(damaged);
    GrowableArray<uint8> saved;
    MemoryWriterStream writer(saved);
    // Saving does not check links, which is what allows a damaged index to be written at all.
    damaged.Serialize(writer);
    DirectoryIndex loaded;
    ReadDirectoryIndex(&loaded, &status, saved, AesKey());
    EXPECT_EQ(status.code, int32(StatusCode::kCorrupt));
    EXPECT_EQ(loaded.directories.Count(), 0);
  }
  // The same round trip without damage loads.
  GrowableArray<uint8> saved;
  MemoryWriterStream writer(saved);
  DirectoryIndex copy = sound;
  copy.Serialize(writer);
  DirectoryIndex loaded;
  ReadDirectoryIndex(&loaded, &status, saved, AesKey());
  // The loop left status at kCorrupt, so success here can only come from this load. It also shows
  // that the failures above are due to the damage and not to saving a loaded index again.
  EXPECT_TRUE(status.IsSuccess());
}

TEST(DirectoryIndexTest, CommonDirectoryPrefix) {
  // In the first case the second path is deepest, so the prefix starts as "/a/b/c/"; "/a/b/"
  // shortens it, and "/a/B/" matches without regard to case. "/a/bc/" and "/a/bd/" share the text
  // "/a/b", but the result stops at the last whole directory, "/a/".
  struct Case {
    std::initializer_list<const char16*> paths;
    const char16* prefix;
  } cases[] = {
      {{u"/a/b/x", u"/a/b/c/y", u"/a/B/z"}, u"/a/b/"},
      {{u"/a/x", u"b/y"}, u""},
      {{u"/only/one/file"}, u"/only/one/"},
      {{u"/a/bc/x", u"/a/bd/y"}, u"/a/"},
      {{u"name", u"other"}, u""},
      {{}, u""},
  };
  for (const Case& c : cases) {
    GrowableArray<WideString> paths;
    for (const char16* path : c.paths) paths.Add(W(path));
    WideString prefix;
    CommonDirectoryPrefix(&prefix, paths);
    EXPECT_TRUE(WideString::Equals(prefix, W(c.prefix), false)) << paths.Count();
  }
}

TEST(SplitLastPathComponentTest, CutsTheLastComponent) {
  const struct {
    const char16* path;
    bool split;
    const char16* directory;
    const char16* component;
  } cases[] = {
      {u"a/b/c", true, u"a/b/", u"c"},   {u"a/b/", true, u"a/", u"b"},
      {u"abc", true, u".", u"abc"},      {u"x", true, u".", u"x"},
      {u"/x", true, u"/", u"x"},         {u"//", true, u"/", u""},
      {u"/", false, u"/", u""},          {u"", false, u"", u""},
  };
  for (const auto& c : cases) {
    // out starts with text in it, so the two false cases also prove that it is cleared and not
    // just left alone.
    WideString path(c.path), out(u"stale");
    EXPECT_EQ(SplitLastPathComponent(path, out), c.split) << NarrowTestText(c.path);
    EXPECT_TRUE(WideString::Equals(path, WideString(c.directory), true)) << NarrowTestText(c.path);
    EXPECT_TRUE(WideString::Equals(out, WideString(c.component), true)) << NarrowTestText(c.path);
  }
}

}  // namespace
}  // namespace keel

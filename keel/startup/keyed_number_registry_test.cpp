#include "keel/startup/keyed_number_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/md5.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

// The key of the library's declaration n: the digest of its fixed text, read as four
// big-endian words.
UniqueId DeclaredKey(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "keel keyed number %02d", n);
  Md5Digest digest;
  digest.Add(text, std::char_traits<char>::length(text));
  uint8 bytes[Md5Digest::kSize];
  digest.Finish(bytes);
  uint32 words[4];
  for (int w = 0; w < 4; ++w) {
    words[w] = uint32{bytes[w * 4]} << 24 | uint32{bytes[w * 4 + 1]} << 16 |
               uint32{bytes[w * 4 + 2]} << 8 | bytes[w * 4 + 3];
  }
  return UniqueId{words[0], words[1], words[2], words[3]};
}

// The library's 30 declarations, in their order: after start-up the registry knows each key
// with its number, the name finds the same entry, and each is noted once except the first,
// which has a check of its own instead.
TEST(KeyedNumberRegistryTest, TheLibrarysDeclarationsAreRegistered) {
  const int32 numbers[30] = {38, 15, 17, 1, 10, 0, 1, 4,  10, 40, 10, 40, 1, 43, 1,
                             37, 3,  1,  2, 3,  0, 1, 0,  4,  0,  1,  44, 12, 3, 1};
  const GrowableArray<KeyedNumberEntry> entries = KeyedNumberRegistry::Get().Entries();
  ASSERT_GE(entries.Count(), 30);
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE(n);
    char16 name[32];
    for (int i = 0; i < 32; ++i) name[i] = 0;
    const std::u16string text = u"Keel.Declared." + std::u16string(1, u'0' + n / 10) +
                                std::u16string(1, u'0' + n % 10);
    text.copy(name, text.size());
    const KeyedNumberEntry& entry = entries[n - 1];
    EXPECT_EQ(entry.key, DeclaredKey(n));
    EXPECT_EQ(entry.number, numbers[n - 1]);
    EXPECT_EQ(Text(entry.name), text);
    EXPECT_EQ(KeyedNumberRegistry::Get().NumberOf(DeclaredKey(n)), numbers[n - 1]);
    KeyedNumberEntry byName;
    ASSERT_TRUE(KeyedNumberRegistry::Get().FindByName(name, &byName));
    EXPECT_EQ(byName.key, entry.key);
    EXPECT_EQ(entry.notes, n == 1 ? 0 : 1);
    EXPECT_EQ(entry.check != nullptr, n == 1);
  }
  // Names compare ignoring case.
  KeyedNumberEntry found;
  EXPECT_TRUE(KeyedNumberRegistry::Get().FindByName(u"keel.declared.27", &found));
  EXPECT_EQ(found.number, 44);
}

class KeyedNumberTest : public ::testing::Test {
 protected:
  static UniqueId Key(uint32 n) { return UniqueId{0x1234u, n, 0, 7}; }
  KeyedNumberRegistry registry_;
};

TEST_F(KeyedNumberTest, DeclarationsAreCheckedAndTheFirstOneStays) {
  ASSERT_TRUE(registry_.Register(Key(1), 3, u"Mesh"));
  ASSERT_TRUE(registry_.Register(Key(2), 0, u"Zero"));  // 0 is a number like any other
  struct RegisterCase {
    UniqueId key;
    int32 number;
    const char16* name;
    bool accepted;
  };
  const RegisterCase cases[] = {
      {Key(1), 3, u"Mesh", true},       // the same again
      {Key(1), 3, u"MESH", true},       // names ignore case
      {Key(1), 4, u"Mesh", false},      // another number under the key
      {Key(1), 3, u"Mesh2", false},     // another name under the key
      {Key(3), 3, u"mesh", false},      // the name under another key
      {UniqueId{}, 1, u"None", false},  // the invalid key
      {Key(4), -1, u"Negative", false},
      {Key(5), 1, u"", false},
      {Key(6), 1, nullptr, false},
  };
  for (const RegisterCase& c : cases) {
    EXPECT_EQ(registry_.Register(c.key, c.number, c.name), c.accepted)
        << c.key.b << " " << c.number;
  }
  EXPECT_EQ(registry_.Count(), 2);
  KeyedNumberEntry entry;
  ASSERT_TRUE(registry_.Find(Key(1), &entry));
  EXPECT_EQ(entry.number, 3);
  EXPECT_EQ(Text(entry.name), u"Mesh");
  EXPECT_FALSE(registry_.Find(Key(3), &entry));
  EXPECT_EQ(registry_.NumberOf(Key(3)), -1);
  EXPECT_EQ(registry_.NumberOf(Key(2)), 0);
  // Declared three times in all: it stays until the third is taken back.
  EXPECT_TRUE(registry_.Unregister(Key(1)));
  EXPECT_TRUE(registry_.Unregister(Key(1)));
  EXPECT_EQ(registry_.NumberOf(Key(1)), 3);
  EXPECT_TRUE(registry_.Unregister(Key(1)));
  EXPECT_EQ(registry_.NumberOf(Key(1)), -1);
  EXPECT_FALSE(registry_.Unregister(Key(1)));
}

TEST_F(KeyedNumberTest, NotesCountOnlyDeclaredKeys) {
  ASSERT_TRUE(registry_.Register(Key(1), 2, u"Anim"));
  EXPECT_TRUE(registry_.NoteKey(Key(1)));
  EXPECT_TRUE(registry_.NoteKey(Key(1)));
  EXPECT_FALSE(registry_.NoteKey(Key(9)));
  KeyedNumberEntry entry;
  ASSERT_TRUE(registry_.Find(Key(1), &entry));
  EXPECT_EQ(entry.notes, 2);
}

bool RefusesOne(int32 number) { return number != 1; }

TEST_F(KeyedNumberTest, DataNumbersUpToTheDeclaredOneAreAccepted) {
  ASSERT_TRUE(registry_.Register(Key(1), 5, u"Plain"));
  ASSERT_TRUE(registry_.Register(Key(2), 5, u"Checked", &RefusesOne));
  struct AcceptCase {
    UniqueId key;
    int32 number;
    bool accepted;
  };
  const AcceptCase cases[] = {
      {Key(1), 0, true},  {Key(1), 5, true},  {Key(1), 6, false}, {Key(1), -1, false},
      {Key(2), 1, false}, {Key(2), 2, true},  {Key(2), 6, false}, {Key(3), 0, false},
  };
  for (const AcceptCase& c : cases) {
    EXPECT_EQ(registry_.Accepts(c.key, c.number), c.accepted) << c.key.b << " " << c.number;
  }
  // A key declared with a check is another declaration than one without.
  EXPECT_FALSE(registry_.Register(Key(2), 5, u"Checked"));
}

// Declarations made and taken back on several threads while others read.
TEST_F(KeyedNumberTest, ThreadsDeclareAndReadAtOnce) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      for (const KeyedNumberEntry& entry : registry_.Entries()) {
        EXPECT_EQ(registry_.NumberOf(entry.key) <= static_cast<int32>(entry.key.b), true);
      }
    }
  });
  std::vector<std::thread> writers;
  for (uint32 t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (uint32 i = 0; i < 200; ++i) {
        const UniqueId key{t + 1, i, 1, 1};
        char16 name[16] = {u'n', static_cast<char16>(u'a' + t)};
        for (int d = 0; d < 3; ++d) name[2 + d] = static_cast<char16>(u'0' + (i >> (4 * d)) % 16);
        EXPECT_TRUE(registry_.Register(key, static_cast<int32>(i), name));
        EXPECT_TRUE(registry_.NoteKey(key));
        if (i % 2 == 0) {
          EXPECT_TRUE(registry_.Unregister(key));
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  stop = true;
  reader.join();
  EXPECT_EQ(registry_.Count(), 400);
}

}  // namespace
}  // namespace keel

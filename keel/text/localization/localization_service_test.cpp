#include "keel/text/localization/localization_service.h"

#include <gtest/gtest.h>

#include "keel/strings/text_testing.h"
#include "keel/text/localization/key_string_pool.h"

namespace keel {
namespace {

TEST(KeyStringPoolTest, OneTextIsPooledOnceWhateverTheWayIn) {
  KeyStringPool pool;
  uint32 h1 = 0, h2 = 0, h3 = 0, h4 = 0;
  const WideString text(u"Greeting");
  const char16* byRef = pool.FindOrAdd(text, &h1);
  WideString moved(u"Greeting");
  const char16* movedBuffer = moved.Chars();
  const char16* byMove = pool.FindOrAddMove(std::move(moved), &h2);
  EXPECT_EQ(moved.Chars(), movedBuffer) << "a text already pooled keeps its buffer";
  // A counted length that takes in the terminator is the same text.
  const char16* byChars = pool.FindOrAddChars(u"Greeting", 9, &h3);
  EXPECT_EQ(byRef, byMove);
  EXPECT_EQ(byRef, byChars);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(h1, h3);
  EXPECT_EQ(h1, StringViewHash(u"Greeting", -1));
  EXPECT_EQ(h1, StringViewHash(u"Greeting", 8));
  // A wrong stored hash still finds the pooled text instead of pooling it twice.
  EXPECT_EQ(pool.FindOrAddCharsWithHash(u"Greeting", 8, h1 ^ 0x5a5a), byRef);
  EXPECT_NE(pool.FindOrAddChars(u"greeting", 8, &h4), byRef);
  EXPECT_EQ(pool.Count(), 2);
}

TEST(KeyStringPoolTest, EmptyKeysAndIdentities) {
  const PooledTextKey empty(WideString{});
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.hash, 0u);
  EXPECT_EQ(PooledTextKey(u"").chars, PooledTextKey().chars);
  const PooledTextKey a(u"Menu");
  const PooledTextKey b(WideString(u"Start"));
  const TextIdentity ab{a, b};
  const TextIdentity ab2{PooledTextKey(u"Menu"), PooledTextKey(u"Start")};
  const TextIdentity ba{b, a};
  EXPECT_TRUE(ab == ab2);
  EXPECT_EQ(TextIdentityRules::Hash(ab), TextIdentityRules::Hash(ab2));
  EXPECT_FALSE(ab == ba);
  EXPECT_NE(TextIdentityRules::Hash(ab), TextIdentityRules::Hash(ba));
}

TEST(LocalizationServiceTest, RevisionSkipsZeroWhenItWraps) {
  LocalizationService service;
  EXPECT_EQ(service.GetTextRevision(), 0);
  int broadcasts = 0;
  service.TextRevisionChanged().Add(
      Callback<void()>::BindLambda(BoundFunction<void()>([&broadcasts] { ++broadcasts; })));
  service.AdvanceTextRevision();
  EXPECT_EQ(service.GetTextRevision(), 1);
  while (service.GetTextRevision() != 0xFFFF) service.AdvanceTextRevision();
  service.AdvanceTextRevision();
  EXPECT_EQ(service.GetTextRevision(), 1);
  EXPECT_EQ(broadcasts, 0x10000);
}

TEST(LocalizationServiceTest, OneDisplayStringPerIdentity) {
  LocalizationService service;
  const PooledTextKey ns(u"Menu");
  const PooledTextKey key(u"Start");
  const WideString source(u"Start game");
  const CountedRef<DisplayString> first = service.FindOrAddDisplayString(ns, key, &source);
  EXPECT_EQ(Text(first->Get()), u"Start game");
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 0);
  EXPECT_EQ(service.FindOrAddDisplayString(ns, key, &source).Get(), first.Get());
  // Registering without a source leaves the entry as it is.
  EXPECT_EQ(service.FindOrAddDisplayString(ns, key, nullptr).Get(), first.Get());
  EXPECT_EQ(Text(first->Get()), u"Start game");

  // A new source changes the one string in place and raises its change counter.
  const WideString& before = first->Get();
  const WideString changed(u"Begin");
  EXPECT_EQ(service.FindOrAddDisplayString(ns, key, &changed).Get(), first.Get());
  EXPECT_EQ(Text(first->Get()), u"Begin");
  EXPECT_EQ(Text(before), u"Start game") << "a replaced string stays readable";
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 1);
  service.FindOrAddDisplayString(ns, key, &source);
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 2);
  service.AdvanceTextRevision();
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 0);

  WideString foundNs, foundKey;
  ASSERT_TRUE(service.FindTextIdentityOfDisplayString(first.Get(), foundNs, foundKey));
  EXPECT_EQ(Text(foundNs), u"Menu");
  EXPECT_EQ(Text(foundKey), u"Start");
  EXPECT_EQ(service.GetDisplayStringCount(), 1);

  EXPECT_EQ(service.FindDisplayString(ns, key, nullptr).Get(), first.Get());
  EXPECT_EQ(service.FindDisplayString(ns, key, &source).Get(), first.Get());
  EXPECT_TRUE(service.FindDisplayString(ns, key, &changed).IsEmpty());
  EXPECT_TRUE(service.FindDisplayString(ns, PooledTextKey(u"Quit"), nullptr).IsEmpty());
}

TEST(LocalizationServiceTest, EmptyIdentityGetsAFreshUnregisteredCopy) {
  LocalizationService service;
  const WideString source(u"loose");
  const CountedRef<DisplayString> a =
      service.FindOrAddDisplayString(PooledTextKey(), PooledTextKey(), &source);
  const CountedRef<DisplayString> b =
      service.FindOrAddDisplayString(PooledTextKey(), PooledTextKey(), &source);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(Text(a->Get()), u"loose");
  WideString ns, key;
  EXPECT_FALSE(service.FindTextIdentityOfDisplayString(a.Get(), ns, key));
  EXPECT_EQ(service.GetDisplayStringCount(), 0);
}

TEST(DisplayStringTest, ChangeCounterWrapsToOneAndResetsWithTheRevision) {
  DisplayString display(WideString(u"x"));
  EXPECT_EQ(display.GetChangeRevision(5), 0);
  for (int i = 0; i < 0xFFFF; ++i) display.NoteChanged(5);
  EXPECT_EQ(display.GetChangeRevision(5), 0xFFFF);
  display.NoteChanged(5);
  EXPECT_EQ(display.GetChangeRevision(5), 1);
  EXPECT_EQ(display.GetChangeRevision(6), 0);
  display.NoteChanged(6);
  EXPECT_EQ(display.GetChangeRevision(6), 1);
  // An equal string is not published again.
  EXPECT_FALSE(display.Publish(WideString(u"x")));
  EXPECT_TRUE(display.Publish(WideString(u"y")));
  EXPECT_EQ(Text(display.Get()), u"y");
}

}  // namespace
}  // namespace keel

#include "keel/text/values/localized_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/keyed_text_lookup.h"
#include "keel/text/values/literal_text_cache.h"
#include "keel/text/values/text_direction.h"
#include "keel/text/values/text_key_assigner.h"
#include "keel/text/values/text_predicates.h"
#include "keel/text/values/text_snapshot.h"
#include "keel/text/values/text_source_records.h"

namespace keel {
namespace {

// Writes "v<n>" where n counts its calls, so each rebuild shows a new string.
class CountingGenerator final : public TextGenerator {
 public:
  WideString GetDisplayString() const override {
    WideString out(u"v");
    out.AppendInt(++calls);
    return out;
  }
  WideString GetSourceString() const override { return WideString(u"source"); }
  mutable std::atomic<int> calls{0};
};

// Sets the tracking mode for a scope.
class ScopedTrackingMode {
 public:
  explicit ScopedTrackingMode(uint8 mode) : previous_(GetTextIdentityTrackingMode()) {
    SetTextIdentityTrackingMode(mode);
  }
  ~ScopedTrackingMode() { SetTextIdentityTrackingMode(previous_); }

 private:
  uint8 previous_;
};

void Advance() { GetLocalizationService()->AdvanceTextRevision(); }

// What every text answers: the moved-from ones must answer it as the shared empty text.
void ExpectTheSharedEmptyText(const LocalizedText& text, const char* what) {
  ASSERT_FALSE(text.GetData().IsEmpty()) << what;
  EXPECT_EQ(text.GetData(), LocalizedText::EmptyData().GetData()) << what;
  EXPECT_EQ(text.GetFlags(), 0u) << what;
  EXPECT_TRUE(text.IsEmpty()) << what;
  EXPECT_TRUE(text.ToString().IsEmpty()) << what;
  EXPECT_TRUE(text.ToLower().ToString().IsEmpty()) << what;
  WideString form;
  text.ExportToString(form, true);
  EXPECT_EQ(Text(form), u"\"\"") << what;
  EXPECT_TRUE(text.IdenticalTo(LocalizedText())) << what;
}

TEST(LocalizedTextTest, AMovedFromTextIsTheSharedEmptyText) {
  LocalizedText source = LocalizedText::AsCultureInvariant(WideString(u"moved"));
  const LocalizedText constructed(std::move(source));
  EXPECT_EQ(Text(constructed.ToString()), u"moved");
  EXPECT_TRUE(constructed.IsCultureInvariant());
  ExpectTheSharedEmptyText(source, "moved by construction");

  LocalizedText assigned = LocalizedText::FromString(WideString(u"old"));
  LocalizedText other = LocalizedText::FromString(WideString(u"new"));
  assigned = std::move(other);
  EXPECT_EQ(Text(assigned.ToString()), u"new");
  ExpectTheSharedEmptyText(other, "moved by assignment");
  LocalizedText& alias = assigned;
  assigned = std::move(alias);
  EXPECT_EQ(Text(assigned.ToString()), u"new");

  // The records and values that hold a text leave the shared empty text behind too.
  TransformTextSource record(LocalizedText::FromString(WideString(u"Abc")), TransformTextSource::kToUpper);
  const TransformTextSource movedRecord(std::move(record));
  EXPECT_EQ(Text(movedRecord.BuildDisplayString()), u"ABC");
  ExpectTheSharedEmptyText(record.GetSourceText(), "moved record");
  EXPECT_TRUE(record.BuildDisplayString().IsEmpty());
  EXPECT_TRUE(record.BuildSourceString().IsEmpty());
}

// A case transform sets the case of every letter, so a transform of a transform shows what the
// transform of the first source shows: it keeps that source, and texts transformed any number
// of times are two deep, follow their source and are released at once.
TEST(LocalizedTextTest, ACaseTransformOfACaseTransformKeepsTheFirstSource) {
  const CountedRef<DisplayString> shown = MakeCounted<DisplayString>(WideString(u"Deep Text"));
  const LocalizedText source = LocalizedText::MakeKeyedFromDisplayString(WideString(u"Deep Text"), shown);
  LocalizedText text = source;
  for (int32 i = 0; i < 300000; ++i) text = i % 2 == 0 ? text.ToUpper() : text.ToLower();
  EXPECT_EQ(text.GetNestingDepth(), 2);
  const auto& record = static_cast<const TransformTextSource&>(text.GetData()->GetSourceRecord());
  EXPECT_EQ(record.GetSourceText().GetData().Get(), source.GetData().Get());
  EXPECT_EQ(Text(text.ToString()), u"deep text");
  EXPECT_EQ(Text(text.ToUpper().ToString()), u"DEEP TEXT");
  {
    const std::lock_guard<std::mutex> hold(shown->WriterLock());
    shown->Publish(WideString(u"Tiefer Text"));
  }
  Advance();
  EXPECT_EQ(Text(text.ToString()), u"tiefer text");
  EXPECT_EQ(Text(text.BuildInvariantDisplayString()), u"deep text");
}

TEST(LocalizedTextTest, FlagsOfTheMakersUnderBothTrackingModes) {
  constexpr uint32 G = LocalizedText::kFlagGenerated;
  constexpr uint32 I = LocalizedText::kFlagCultureInvariant;
  constexpr uint32 P = LocalizedText::kFlagFromPlainString;
  struct Case {
    const char* maker;
    LocalizedText (*make)();
    uint32 flagsMode0;
    uint32 flagsMode1;
  };
  const Case cases[] = {
      {"default", [] { return LocalizedText(); }, 0, 0},
      {"FromString", [] { return LocalizedText::FromString(WideString(u"a")); }, 0, 0},
      {"FromPlainString", [] { return LocalizedText::FromPlainString(WideString(u"a")); }, P | I, P},
      {"FromPlainString empty", [] { return LocalizedText::FromPlainString(WideString()); }, P | I, P},
      {"FromStringCopy", [] { return LocalizedText::FromStringCopy(WideString(u"a")); }, P | I, P},
      {"FromConvertedString", [] { return LocalizedText::FromConvertedString(NameValue::FromText(u"a")); }, P | I, P},
      {"AsCultureInvariant", [] { return LocalizedText::AsCultureInvariant(WideString(u"a")); }, I, I},
      {"ToLower", [] { return LocalizedText::FromString(WideString(u"A")).ToLower(); }, G, 0},
      {"trim", [] { return LocalizedText::FromString(WideString(u" a")).TrimPrecedingWhitespace(); }, P | I, P},
      {"FromKey", [] { return LocalizedText::FromKey(u"Hello", u"Flags", u"Key"); }, LocalizedText::kFlagKeyedLiteral, LocalizedText::kFlagKeyedLiteral},
  };
  for (uint8 mode : {0, 1}) {
    ScopedTrackingMode tracking(mode);
    for (const Case& c : cases) {
      EXPECT_EQ(c.make().GetFlags(), mode == 0 ? c.flagsMode0 : c.flagsMode1) << c.maker << " mode " << int(mode);
    }
  }
}

TEST(LocalizedTextTest, EmptyTextsShareOneDataObject) {
  const LocalizedText empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetData(), LocalizedText::EmptyData().GetData());
  EXPECT_EQ(LocalizedText::FromPlainString(WideString()).GetData(), empty.GetData());
  EXPECT_EQ(LocalizedText::FromPlainString(WideString(u"")).GetData(), empty.GetData());
  EXPECT_NE(LocalizedText::FromPlainString(WideString(u"x")).GetData(), empty.GetData());
  // Keeps its data and its other flags.
  const LocalizedText plain = LocalizedText::FromPlainString(WideString(u"x"));
  const LocalizedText invariant = LocalizedText::AsCultureInvariantText(plain);
  EXPECT_EQ(invariant.GetData(), plain.GetData());
  EXPECT_EQ(invariant.GetFlags(), plain.GetFlags() | LocalizedText::kFlagCultureInvariant);
  EXPECT_EQ(invariant.GetGlobalRevision(), 0);
  EXPECT_EQ(empty.GetGlobalRevision(), 0);

  LocalizedText copy = plain;
  EXPECT_EQ(plain.GetData().GetController()->SharedCount(), 3);
  copy.Release();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(plain.GetData().GetController()->SharedCount(), 2);
}

TEST(LocalizedTextTest, StringTextsNeverChangeButAreRestamped) {
  ScopedTrackingMode tracking(1);
  const LocalizedText text = LocalizedText::FromString(WideString(u"fixed"));
  const WideString* shown = &text.ToString();
  for (int i = 0; i < 3; ++i) {
    Advance();
    EXPECT_NE(text.GetGlobalRevision(), CurrentTextRevision());
    EXPECT_EQ(&text.ToString(), shown);
    EXPECT_EQ(text.GetGlobalRevision(), CurrentTextRevision());
  }
  EXPECT_EQ(Text(text.ToString()), u"fixed");
  EXPECT_EQ(Text(text.BuildInvariantDisplayString()), u"fixed");
}

TEST(LocalizedTextTest, AGeneratedTextRebuildsOncePerAdvanceSeenByItsSharers) {
  const CountedRef<CountingGenerator> generator = MakeCounted<CountingGenerator>();
  const LocalizedText text = LocalizedText::FromGenerator(generator);
  const LocalizedText sharer = text;
  EXPECT_EQ(Text(text.ToString()), u"v1");
  Advance();
  EXPECT_EQ(Text(sharer.ToString()), u"v2");
  EXPECT_EQ(Text(text.ToString()), u"v2");
  EXPECT_EQ(Text(text.ToString()), u"v2");
  EXPECT_EQ(generator->calls.load(), 2);
  Advance();
  Advance();
  EXPECT_EQ(Text(text.ToString()), u"v3");
  EXPECT_EQ(Text(text.BuildInvariantDisplayString()), u"source");
}

TEST(LocalizedTextTest, ATransformRebuildsItsSourceFirst) {
  const CountedRef<CountingGenerator> generator = MakeCounted<CountingGenerator>();
  const LocalizedText source = LocalizedText::FromGenerator(generator);
  const LocalizedText upper = source.ToUpper();
  EXPECT_EQ(Text(upper.ToString()), u"V1");
  Advance();
  EXPECT_EQ(Text(upper.ToString()), u"V2");
  EXPECT_EQ(Text(source.ToString()), u"v2") << "the source was rebuilt by the transform";
  EXPECT_EQ(generator->calls.load(), 2);
  EXPECT_EQ(Text(upper.BuildInvariantDisplayString()), u"SOURCE");
  // Only ASCII letters change.
  EXPECT_EQ(Text(LocalizedText::FromString(WideString(u"stra\u00DFe")).ToUpper().ToString()),
            u"STRA\u00DFE");
  // A transform other than lower or upper, and a record without a generator, build nothing.
  const LocalizedText odd = MakeGeneratedText(TransformTextSource(source, 7), WideString(u"x"));
  Advance();
  EXPECT_EQ(Text(odd.ToString()), u"");
  const LocalizedText none = LocalizedText::FromGenerator(nullptr);
  Advance();
  EXPECT_EQ(Text(none.ToString()), u"");
  EXPECT_EQ(Text(none.BuildInvariantDisplayString()), u"");
}

TEST(LocalizedTextTest, IdentityByFlags) {
  const LocalizedText plain = LocalizedText::FromPlainString(WideString(u"same"));
  const LocalizedText plainAgain = LocalizedText::FromPlainString(WideString(u"same"));
  const LocalizedText generated = LocalizedText::FromString(WideString(u"same"));
  const LocalizedText keyed = LocalizedText::FromKey(u"Same", u"Identity", u"Key");
  const LocalizedText keyedAgain = LocalizedText::MakeKeyed(WideString(u"Same"), PooledTextKey(u"Identity"),
                                                          PooledTextKey(u"Key"), 0);
  const LocalizedText lower = plain.ToLower();
  const LocalizedText lowerAgain = plain.ToLower();
  struct Case {
    const char* what;
    const LocalizedText& a;
    const LocalizedText& b;
    bool flags0, deep, display;
  };
  const LocalizedText copy = plain;
  const Case cases[] = {
      {"copy", plain, copy, true, true, true},
      {"plain strings", plain, plainAgain, false, false, true},
      {"plain and generated", plain, generated, false, false, false},
      {"same key", keyed, keyedAgain, true, true, true},
      {"transforms of one text", lower, lowerAgain, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IdenticalTo(c.b, 0), c.flags0) << c.what;
    EXPECT_EQ(c.a.IdenticalTo(c.b, kTextCompareDeep), c.deep) << c.what;
    EXPECT_EQ(c.a.IdenticalTo(c.b, kTextCompareDisplayStrings), c.display) << c.what;
  }
}

TEST(LocalizedTextTest, ComparisonOfDisplayStrings) {
  const LocalizedText abc = LocalizedText::FromString(WideString(u"abc"));
  const LocalizedText ab = LocalizedText::FromString(WideString(u"ab"));
  const LocalizedText upper = LocalizedText::FromString(WideString(u"ABC"));
  EXPECT_EQ(ab.CompareTo(abc), -1);
  EXPECT_EQ(abc.CompareTo(ab), 1);
  EXPECT_EQ(LocalizedText().CompareTo(LocalizedText::FromPlainString(WideString(u""))), 0);
  EXPECT_NE(abc.CompareTo(upper), 0);
  EXPECT_EQ(abc.CompareToCaseIgnored(upper), 0);
  EXPECT_TRUE(abc.EqualToCaseIgnored(upper));
  EXPECT_FALSE(abc.EqualTo(upper));
  EXPECT_FALSE(LocalizedText::LessIgnoringCase(abc, upper));
  EXPECT_FALSE(LocalizedText::LessIgnoringCase(upper, abc));
  EXPECT_TRUE(LocalizedText::LessIgnoringCase(ab, upper));
}

TEST(LocalizedTextTest, Trims) {
  struct Case {
    const char16* text;
    const char16* leading;
    const char16* trailing;
    const char16* both;
  };
  const Case cases[] = {
      {u"  a b \t", u"a b \t", u"  a b", u"a b"},
      {u"ab", u"ab", u"ab", u"ab"},
      {u" \t ", u"", u"", u""},
      {u"", u"", u"", u""},
      {u"\u3000x", u"x", u"\u3000x", u"x"},
  };
  for (const Case& c : cases) {
    const LocalizedText text = LocalizedText::FromString(WideString(c.text));
    EXPECT_EQ(Text(text.TrimPrecedingWhitespace().ToString()), c.leading);
    EXPECT_EQ(Text(text.TrimTrailingWhitespace().ToString()), c.trailing);
    EXPECT_EQ(Text(text.TrimPrecedingAndTrailingWhitespace().ToString()), c.both);
  }
  // Nothing to trim: the same data and flags; only white space: the shared empty text.
  const LocalizedText generated = LocalizedText::FromString(WideString(u"x"));
  EXPECT_TRUE(generated.TrimPrecedingAndTrailingWhitespace().IdenticalTo(generated));
  EXPECT_EQ(LocalizedText::FromString(WideString(u"  ")).TrimPrecedingWhitespace().GetData(),
            LocalizedText().GetData());
  // An invariant text stays invariant only; any other becomes a plain-string text.
  const LocalizedText invariant = LocalizedText::AsCultureInvariant(WideString(u" x"));
  EXPECT_EQ(invariant.TrimPrecedingWhitespace().GetFlags(), LocalizedText::kFlagCultureInvariant);
  ScopedTrackingMode tracking(1);
  EXPECT_EQ(LocalizedText::FromString(WideString(u" x")).TrimPrecedingWhitespace().GetFlags(),
            LocalizedText::kFlagFromPlainString);
}

TEST(LocalizedTextTest, PredicatesOnCharactersAndStrings) {
  for (char16 c : {u'\u061C', u'\u200E', u'\u200F', u'\u202A', u'\u202E', u'\u2066', u'\u2069'}) {
    EXPECT_TRUE(IsBidiControlChar(c)) << int(c);
  }
  for (char16 c : {u'\u2065', u'\u202F', u'a', u'\u200D'}) EXPECT_FALSE(IsBidiControlChar(c)) << int(c);
  EXPECT_TRUE(IsAllWhitespaceString(WideString()));
  EXPECT_TRUE(IsAllWhitespaceString(WideString(u" \t ")));
  EXPECT_FALSE(IsAllWhitespaceString(WideString(u" \t.")));
  EXPECT_TRUE(StartsWithTextLiteralKeyword(u"LITERAL(\"x\")"));
  EXPECT_TRUE(StartsWithTextLiteralKeyword(u"TABLEREF"));
  EXPECT_FALSE(StartsWithTextLiteralKeyword(u"literal(\"x\")"));
  EXPECT_FALSE(StartsWithTextLiteralKeyword(u"LITERA"));
  EXPECT_TRUE(LocalizedText::FromString(WideString(u"12")).IsNumeric());
  EXPECT_TRUE(LocalizedText::FromString(WideString(u" \t")).IsWhitespace());

  struct Counted {
    const char16* a;
    const char16* b;
    int32 count;
    bool exact;
    bool noCase;
  };
  const Counted counted[] = {
      {u"Key(", u"Key)", 3, true, true},   {u"KEY", u"key", 3, false, true},
      {u"Ke", u"Key", 3, false, false},    {u"Ke", u"Ke", 3, true, true},
      {u"\u00C4", u"\u00E4", 1, false, false}, {u"a", u"b", 0, true, true},
  };
  for (const Counted& c : counted) {
    EXPECT_EQ(CountedEqualsExact(c.a, c.b, c.count), c.exact) << c.count;
    EXPECT_EQ(CountedEqualsNoCase(c.a, c.b, c.count), c.noCase) << c.count;
  }
}

TEST(LocalizedTextTest, SnapshotsOfInvariantAndChangingTexts) {
  const LocalizedText invariant = LocalizedText::AsCultureInvariant(WideString(u"x"));
  const TextSnapshot invariantShot(invariant);
  EXPECT_EQ(invariantShot.GetGlobalRevision(), 0);
  Advance();
  EXPECT_TRUE(invariantShot.IsSameText(invariant));

  const LocalizedText generated = LocalizedText::FromGenerator(MakeCounted<CountingGenerator>());
  const TextSnapshot shot(generated);
  EXPECT_TRUE(shot.IsSameText(generated));
  EXPECT_TRUE(shot.IsSameDisplayString(generated));
  Advance();
  EXPECT_FALSE(shot.IsSameText(generated));
  EXPECT_FALSE(shot.IsSameDisplayString(generated));
  EXPECT_FALSE(TextSnapshot().IsSameText(generated));
}

TEST(LocalizedTextTest, DirectionIsLeftToRight) {
  GrowableArray<TextDirectionRun> runs;
  runs.Add(TextDirectionRun{5, 5, 1});
  runs.Add(TextDirectionRun{5, 5, 1});
  EXPECT_EQ(ComputeTextDirectionRuns(WideString(u"abc"), 1, runs), 0);
  ASSERT_EQ(runs.Count(), 1);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].length, 3);
  EXPECT_EQ(ComputeTextDirectionRuns(LocalizedText(), 0, runs), 0);
  EXPECT_EQ(runs.Count(), 0);
  EXPECT_EQ(ComputeTextDirectionRuns(u"abcdef", 2, 3, 0, runs), 0);
  ASSERT_EQ(runs.Count(), 1);
  EXPECT_EQ(runs[0].start, 2);
  EXPECT_FALSE(TextEngineSupportsCodePoint(0x1F600));
  // A stale text is brought up to date by the query.
  const LocalizedText text = LocalizedText::FromGenerator(MakeCounted<CountingGenerator>());
  Advance();
  ComputeTextDirection(text);
  EXPECT_EQ(text.GetGlobalRevision(), CurrentTextRevision());
}

TEST(LocalizedTextTest, KeyedLiteralsAreCachedWhileTheirSourceStays) {
  const LocalizedText a = LocalizedText::FromKey(u"Open", u"Cache", u"Open");
  const LocalizedText b = LocalizedText::FromKey(u"Open", u"Cache", u"Open");
  EXPECT_EQ(a.GetData(), b.GetData());
  const LocalizedText changed = LocalizedText::FromKey(u"Open file", u"Cache", u"Open");
  EXPECT_NE(changed.GetData(), a.GetData());
  EXPECT_TRUE(changed.IdenticalTo(a)) << "one display string per identity";
  EXPECT_EQ(Text(a.ToString()), u"Open file");
  EXPECT_EQ(Text(a.BuildInvariantDisplayString()), u"Open");
  EXPECT_EQ(LocalizedText::FromKey(u"Open file", u"Cache", u"Open").GetData(), changed.GetData());
}

TEST(LocalizedTextTest, KeyedLiteralsAreFoundByTheirUnitsNotTheirAddresses) {
  const LocalizedText open = LocalizedText::FromKey(u"Open", u"Cache", u"Open");
  const std::u16string ns = u"Cache";
  const std::u16string key = u"Open";
  EXPECT_EQ(LocalizedText::FromKey(u"Open", ns.c_str(), key.c_str()).GetData(), open.GetData());
  // Keys sharing a prefix are identities of their own; a null namespace is the empty one.
  struct Case {
    const char16* ns;
    const char16* key;
  };
  const Case cases[] = {{u"Cache", u"Ope"}, {u"Cache", u"OpenX"}, {u"Cach", u"Open"}, {u"CacheX", u"Open"}, {u"", u"Open"}};
  for (const Case& c : cases) {
    const LocalizedText made = LocalizedText::FromKey(u"Open", c.ns, c.key);
    EXPECT_NE(made.GetData(), open.GetData()) << &c - cases;
    EXPECT_EQ(LocalizedText::FromKey(u"Open", c.ns, c.key).GetData(), made.GetData());
  }
  EXPECT_EQ(LocalizedText::FromKey(u"Open", nullptr, u"Open").GetData(),
            LocalizedText::FromKey(u"Open", u"", u"Open").GetData());
}

TEST(LocalizedTextTest, QuotedLiteralsEscapeAsTheEscapeTableDoes) {
  for (const char16* text : {u"", u"plain", u"a\\b\"c\nd\re\tf'g", u"\\\\\"\"''", u"ends in \\"}) {
    WideString out(u"x");
    AppendQuotedLiteral(out, WideString(text));
    EXPECT_EQ(Text(out), u"x\"" + Text(WideString::ReplaceFromTable(WideString(text))) + u"\"") << Show(text);
  }
  WideString self(u"say \"hi\"");
  AppendQuotedLiteral(self, self);
  EXPECT_EQ(Text(self), u"say \"hi\"\"say \\\"hi\\\"\"");
}

TEST(LocalizedTextTest, KeyAssignersAndIdentityLookups) {
  const WideString ns(u"Assign");
  const WideString key(u"Title");
  // Nothing happens while identities are not tracked, when disabled or for keyed literals.
  for (auto [mode, enabled, flags] : {std::tuple{uint8(0), true, 0u}, std::tuple{uint8(1), false, 0u},
                                      std::tuple{uint8(1), true, LocalizedText::kFlagKeyedLiteral}}) {
    ScopedTrackingMode tracking(mode);
    LocalizedText text = LocalizedText::FromString(WideString(u"Title"));
    const LocalizedText before = text;
    { TextKeyAssigner assigner(&text, ns, key, flags, enabled); }
    EXPECT_EQ(text.GetData(), before.GetData());
  }
  ScopedTrackingMode tracking(1);
  LocalizedText text = LocalizedText::FromString(WideString(u"Title"));
  text.SetFlags(LocalizedText::kFlagGenerated);
  { TextKeyAssigner assigner(&text, ns, key, 0); }
  EXPECT_EQ(text.GetFlags(), LocalizedText::kFlagGenerated);
  EXPECT_EQ(Text(text.ToString()), u"Title");
  const std::optional<WideString> found = FindTextKeyOfText(text);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Text(*found), u"Title");
  const TextIdentityInfo info(text);
  EXPECT_EQ(info.found, 1);
  EXPECT_EQ(Text(info.textNamespace), u"Assign");

  LocalizedText looked;
  ASSERT_TRUE(FindLocalizedText(PooledTextKey(ns), PooledTextKey(key), looked));
  EXPECT_TRUE(looked.IdenticalTo(text));
  const WideString other(u"Other source");
  EXPECT_FALSE(FindLocalizedText(PooledTextKey(ns), PooledTextKey(key), looked, &other));
  EXPECT_FALSE(FindTextKeyOfText(LocalizedText::FromString(WideString(u"Title"))).has_value());
  WideString origin;
  EXPECT_FALSE(GetLocalizationService()->FindOriginKeyText(PooledTextKey(ns), PooledTextKey(key), origin));
  const char16* pooled = PooledTextKey(key).chars;
  GetLocalizationService()->CompactTables();
  EXPECT_TRUE(text.IdenticalTo(looked));
  EXPECT_EQ(PooledTextKey(key).chars, pooled);
  ASSERT_TRUE(FindLocalizedText(PooledTextKey(ns), PooledTextKey(key), looked));
  EXPECT_TRUE(looked.IdenticalTo(text));
}

TEST(LocalizedTextTest, AReferenceFromToStringOutlivesRebuilds) {
  const LocalizedText text = LocalizedText::FromGenerator(MakeCounted<CountingGenerator>());
  const WideString& first = text.ToString();
  for (int i = 0; i < 10; ++i) {
    Advance();
    text.ToString();
  }
  EXPECT_EQ(Text(first), u"v1");
  EXPECT_EQ(Text(text.ToString()), u"v11");
}

// Shows "  padded  " when made; once armed, every build is overtaken by an advance (the text is
// stale again after it) and shows a string of another length than the build before.
class ResizingGenerator final : public TextGenerator {
 public:
  WideString GetDisplayString() const override {
    if (!armed) return WideString(u"  padded  ");
    Advance();
    return WideString(++builds % 2 == 1 ? u"   much longer padded text   " : u" x ");
  }
  WideString GetSourceString() const override { return WideString(u"source"); }
  bool armed = false;
  mutable int builds = 0;
};

// A trim reads the display string once and takes bounds and characters from that one string:
// a text rebuilt between two reads, to a shorter string, was cut with the longer one's bounds.
TEST(LocalizedTextTest, TrimsTakeBoundsAndCharactersFromOneRead) {
  const struct {
    const char* what;
    LocalizedText (LocalizedText::*trim)() const;
    const char16* expected;
  } cases[] = {
      {"preceding", &LocalizedText::TrimPrecedingWhitespace, u"much longer padded text   "},
      {"trailing", &LocalizedText::TrimTrailingWhitespace, u"   much longer padded text"},
      {"both", &LocalizedText::TrimPrecedingAndTrailingWhitespace, u"much longer padded text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CountedRef<ResizingGenerator> generator = MakeCounted<ResizingGenerator>();
    const LocalizedText text = LocalizedText::FromGenerator(generator);
    generator->armed = true;
    Advance();
    const LocalizedText trimmed = (text.*c.trim)();
    EXPECT_EQ(Text(trimmed.ToString()), std::u16string(c.expected));
    EXPECT_EQ(generator->builds, 1) << "the text was read twice";
  }
}

// Replaces the display string's text under its writer lock.
void Show(DisplayString& display, WideString text) {
  const std::lock_guard<std::mutex> hold(display.WriterLock());
  display.Publish(std::move(text));
}

// Once armed, a build reads the texts it is made of (as many replaced strings as a thread
// keeps protected), and meanwhile another thread replaces the string of a text being compared
// with this one many times over, ending with the text it showed before; then it shows "B".
class ReadingGenerator final : public TextGenerator {
 public:
  WideString GetDisplayString() const override {
    if (staleOnce) {
      // This build is overtaken by an advance, so the text is stale again after it.
      staleOnce = false;
      Advance();
      return WideString(u"B");
    }
    if (armed) {
      for (const LocalizedText& part : parts) read += part.ToString().Len();
      std::thread writer([this] {
        for (int i = 0; i < 10000; ++i) {
          WideString text(u"w");
          text.AppendInt(i);
          Show(*replaced, std::move(text));
        }
        Show(*replaced, WideString(u"B"));
      });
      writer.join();
    }
    return WideString(u"B");
  }
  WideString GetSourceString() const override { return WideString(u"B"); }

  bool armed = false;
  mutable bool staleOnce = false;
  std::vector<LocalizedText> parts;
  DisplayString* replaced = nullptr;
  mutable int64 read = 0;
};

// As many texts of replaced strings as a thread once kept protected.
constexpr int32 kReadParts = 8;

// A text showing a replaced string "B" (reading it takes one of the thread's marks), and a
// reading generator made of kReadParts texts of replaced strings, whose armed build replaces
// that string.
struct ReadingSetup {
  ReadingSetup() {
    Show(*shown, WideString(u"A"));
    Show(*shown, WideString(u"B"));
    for (int32 i = 0; i < kReadParts; ++i) {
      partStrings.push_back(MakeCounted<DisplayString>(WideString(u"part")));
      Show(*partStrings.back(), WideString(u"replaced part"));
      generator->parts.push_back(LocalizedText::MakeKeyedFromDisplayString(WideString(u"part"), partStrings.back()));
    }
    generator->replaced = shown.Get();
  }

  CountedRef<DisplayString> shown = MakeCounted<DisplayString>(WideString(u"first"));
  LocalizedText other = LocalizedText::MakeKeyedFromDisplayString(WideString(u"B"), shown);
  CountedRef<ReadingGenerator> generator = MakeCounted<ReadingGenerator>();
  std::vector<CountedRef<DisplayString>> partStrings;
};

// A comparison brings both texts up to date before it reads either display string: the
// rebuild of one reads the strings of the texts it is made of, and a string of the other read
// before it would then no longer be among this thread's protected reads, free to be reclaimed
// while another thread replaces it.
TEST(LocalizedTextTest, AComparisonReadsBothStringsAfterBothRebuilds) {
  using Compare = bool (*)(const LocalizedText& a, const LocalizedText& b);
  const struct {
    const char* what;
    Compare sameText;
  } cases[] = {
      {"CompareTo", [](const LocalizedText& a, const LocalizedText& b) { return a.CompareTo(b) == 0; }},
      {"CompareToCaseIgnored",
       [](const LocalizedText& a, const LocalizedText& b) { return a.CompareToCaseIgnored(b) == 0; }},
      {"EqualTo", [](const LocalizedText& a, const LocalizedText& b) { return a.EqualTo(b); }},
      {"EqualToCaseIgnored", [](const LocalizedText& a, const LocalizedText& b) { return a.EqualToCaseIgnored(b); }},
      {"IdenticalTo by display strings",
       [](const LocalizedText& a, const LocalizedText& b) {
         LocalizedText plainA = a;
         LocalizedText plainB = b;
         plainA.SetFlags(LocalizedText::kFlagFromPlainString);
         plainB.SetFlags(LocalizedText::kFlagFromPlainString);
         return plainA.IdenticalTo(plainB, kTextCompareDisplayStrings);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadingSetup setup;
    const LocalizedText text = LocalizedText::FromGenerator(setup.generator);
    setup.generator->armed = true;
    Advance();
    EXPECT_TRUE(c.sameText(text, setup.other));
    EXPECT_EQ(setup.generator->read, int64(13) * kReadParts);
  }
}

// A snapshot compares a text's display string with the one of the data it keeps once the text
// is up to date, and brings the text up to date only once: a second rebuild, after the other string was read, would
// read the strings the text is made of while another thread replaces the other string.
TEST(LocalizedTextTest, ASnapshotReadsBothStringsAfterOneRebuild) {
  ReadingSetup setup;
  // Invariant texts keep revisions 0, so the snapshot still matches a text left stale.
  const TextSnapshot shot(LocalizedText::AsCultureInvariantText(setup.other));
  const LocalizedText text = LocalizedText::AsCultureInvariantText(LocalizedText::FromGenerator(setup.generator));
  setup.generator->staleOnce = true;
  setup.generator->armed = true;
  Advance();
  EXPECT_TRUE(shot.IsSameDisplayString(text));
  EXPECT_FALSE(setup.generator->staleOnce);
  EXPECT_EQ(setup.generator->read, 0) << "the text was rebuilt a second time";
}

}  // namespace
}  // namespace keel

/*
 * Checks the conversions between UTF-16 and UTF-8, the ASCII-only copies and the ASCII test.
 * ToUtf8 and ToUtf16 run a converter into a buffer filled with '#', check that nothing past the
 * returned cursor changed, then run the length-only counterpart on the same input and compare the
 * two. Tables pin chosen inputs; built and random inputs are compared with the two Reference
 * functions, which work out the expected output by plain loops. The random generators have fixed
 * seeds, so a failing round comes back on the next run.
 */
#include "keel/base/text_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "keel/base/wide_format.h"

namespace keel {
namespace {

using Bytes = std::vector<uint8>;
using Units = std::u16string;

// Result is the byte count, or -1 when the budget ran out; bytes then holds the whole forms
// written before the stop.
struct Utf8Result {
  Bytes bytes;
  int32 result;
};

// Budget counts bytes and must not be negative for the callers here. The 16 extra bytes give an
// overrun somewhere to show up.
Utf8Result ToUtf8(const Units& units, int32 budget) {
  std::vector<char8> out(size_t(budget) + 16, '#');
  char8* cursor = out.data();
  const int32 result = Utf16ToUtf8(&cursor, budget, units.data(), int32(units.size()));
  // The scan starts at the cursor, not at the budget, so a partly written form inside the budget
  // is caught too.
  for (size_t k = size_t(cursor - out.data()); k < out.size(); ++k) {
    EXPECT_EQ(out[k], '#') << "byte " << k << " past the cursor was written";
  }
  Bytes bytes(out.data(), cursor);
  // The counter starts above zero because the length function must add to it, not overwrite it.
  int32 counter = 5;
  EXPECT_EQ(Utf16ToUtf8Length(&counter, budget, units.data(), int32(units.size())), result);
  EXPECT_EQ(counter - 5, int32(bytes.size()));
  return {bytes, result};
}

Units ToUtf16(const Bytes& bytes, int32 budget) {
  // A small negative budget is allowed: -5 wraps in size_t and the sum comes to 11 units. Below
  // -16 the sum would be enormous.
  Units out(size_t(budget) + 16, u'#');
  char16* cursor = out.data();
  Utf8ToUtf16(&cursor, budget, bytes.data(), int32(bytes.size()));
  const size_t written = size_t(cursor - out.data());
  EXPECT_LE(written, size_t(budget));
  // For a negative budget the check above proves nothing, since size_t(budget) is huge; this scan
  // is what shows writes.
  for (size_t k = written; k < out.size(); ++k) {
    EXPECT_EQ(out[k], u'#') << "unit " << k << " past the cursor was written";
  }
  int32 counter = 3;
  Utf8ToUtf16Length(&counter, budget, bytes.data(), int32(bytes.size()));
  EXPECT_EQ(counter - 3, int32(written));
  return out.substr(0, written);
}

TEST(TextConversionTest, Utf16ToUtf8JoinsPairsAndReplacesUnpairedSurrogates) {
  struct Case {
    Units units;
    Bytes bytes;
  };
  // A high surrogate without a partner costs one "?" and the next unit is looked at afresh: D800
  // D83D DE00 gives 3F for the first, then the other two still join into F0 9F 98 80. Texts
  // holding a zero are written as unit lists, because a literal would end at the zero.
  const Case cases[] = {
      {u"\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},
      {Units{0xD800, 0x41}, {0x3F, 0x41}},
      {Units{0xDC00}, {0x3F}},
      {Units{0xFFFE}, {0x3F}},
      {Units{0xFFFF}, {0x3F}},
      {Units{0x41, 0xD800}, {0x41, 0x3F}},
      {Units{0xD800, 0xD800}, {0x3F, 0x3F}},
      {Units{0xD800, 0xD83D, 0xDE00}, {0x3F, 0xF0, 0x9F, 0x98, 0x80}},
      {Units{0xDC00, 0xD800}, {0x3F, 0x3F}},
      {Units{0x41, 0, 0x42}, {0x41, 0x00, 0x42}},
      {u"\x7F\x80\x7FF\x800\xFFFD", {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBD}},
      {u"\xDBFF\xDFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    // 64 bytes is more than any row needs, so the result here is the byte count and not -1.
    const Utf8Result r = ToUtf8(c.units, 64);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.result, int32(c.bytes.size()));
  }
}

TEST(TextConversionTest, Utf16ToUtf8StopsWhenACodePointDoesNotFit) {
  // U+20AC takes three bytes, so with room for two nothing of it may appear.
  Utf8Result r = ToUtf8(u"\x20AC", 2);
  EXPECT_EQ(r.result, -1);
  EXPECT_TRUE(r.bytes.empty());
  r = ToUtf8(u"ab\x20AC", 4);  // the two letters stay written
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.bytes, (Bytes{'a', 'b'}));
  r = ToUtf8(u"a", 0);
  EXPECT_EQ(r.result, -1);
  // Empty text needs no room, so a zero budget is a success here, unlike the row before.
  r = ToUtf8(u"", 0);
  EXPECT_EQ(r.result, 0);
  r = ToUtf8(Units{0x41, 0xD800}, 1);  // the held surrogate's "?" has no room
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.bytes, (Bytes{0x41}));
  r = ToUtf8(u"abcdefghijklmnop", 9);  // the eight-unit run must respect the budget
  EXPECT_EQ(r.result, -1);
  // Nine is one more than a run of eight: stopping after the first run or finishing a second one
  // would both fail.
  EXPECT_EQ(r.bytes.size(), 9u);
}

TEST(TextConversionTest, CodePointOperationsReportBudgetAndReplaceInvalidValues) {
  struct Case {
    uint32 codePoint;
    Bytes bytes;
  };
  // The first four rows cover the one- to four-byte forms; the rest are values replaced by "?".
  const Case cases[] = {{0x41, {0x41}},           {0xE9, {0xC3, 0xA9}},
                        {0x20AC, {0xE2, 0x82, 0xAC}}, {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
                        {0xD800, {0x3F}},         {0xDFFF, {0x3F}},
                        {0xFFFF, {0x3F}},         {0x110000, {0x3F}}};
  for (const Case& c : cases) {
    char8 out[8] = {};
    char8* cursor = out;
    uint32 budget = 8;
    ASSERT_TRUE(EncodeCodePointUtf8(c.codePoint, &cursor, &budget));
    EXPECT_EQ(Bytes(out, cursor), c.bytes);
    EXPECT_EQ(budget, 8 - c.bytes.size());
    int32 counter = 1;
    uint32 countBudget = 8;
    ASSERT_TRUE(CodePointUtf8Length(c.codePoint, &counter, &countBudget));
    EXPECT_EQ(counter, 1 + int32(c.bytes.size()));
    EXPECT_EQ(countBudget, budget);

    // One byte less than the form needs. A refused call must leave both cursor and budget as they
    // were, so a caller can still use the room that is left.
    uint32 tight = uint32(c.bytes.size()) - 1;
    char8* stay = out;
    EXPECT_FALSE(EncodeCodePointUtf8(c.codePoint, &stay, &tight));
    EXPECT_EQ(stay, out);
    EXPECT_EQ(tight, uint32(c.bytes.size()) - 1);
    EXPECT_FALSE(CodePointUtf8Length(c.codePoint, &counter, &tight));
  }
}

struct Utf8Case {
  Bytes bytes;
  Units units;
};

const Utf8Case kUtf8Cases[] = {
    {{0x41, 0x42}, u"AB"},
    {{0xC3, 0xA9}, u"\xE9"},
    {{0xC0, 0x80}, u"??"},               // overlong, then a stray continuation byte
    {{0xC1, 0xBF}, u"??"},
    {{0xE0, 0x80, 0x80}, u"???"},        // overlong three-byte form
    {{0xED, 0xA0, 0x80}, u"???"},        // an encoded surrogate
    {{0xEF, 0xBF, 0xBE}, u"???"},        // U+FFFE
    {{0xEF, 0xBF, 0xBF}, u"???"},        // U+FFFF
    {{0xEF, 0xBF, 0xBD}, u"\xFFFD"},
    {{0xE2, 0x82}, u"?"},                // a form cut short at the end is one "?"
    {{0xE2, 0x82, 0x41}, u"?A"},         // ... and so within the text: the A is kept
    {{0xE2, 0x41, 0x42}, u"?AB"},        // a missing continuation costs the lead only
    {{0x52, 0x65, 0x6E, 0xE9, 0x65}, u"Ren?e"},  // Latin-1: the e after the bad byte is kept
    {{0x63, 0x61, 0x66, 0xE9}, u"caf?"},
    {{0xC3}, u"?"},
    {{0xC3, 0x41}, u"?A"},
    {{0xE0, 0xA0}, u"?"},
    {{0xE0, 0x9F, 0x80}, u"???"},        // E0 takes A0 to BF second: an overlong start
    {{0xED, 0x9F, 0xBF}, u"\xD7FF"},
    {{0xF0, 0x9F, 0x98}, u"?"},
    {{0xF0, 0x9F, 0x98, 0x41}, u"?A"},
    {{0xF0, 0x9F, 0x41, 0x42}, u"?AB"},
    {{0xF0, 0x9F}, u"?"},
    {{0xF4, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF"},
    {{0xF5, 0x80, 0x41}, u"??A"},        // F5 could only start a form past U+10FFFF
    {{0xF8, 0x88, 0x41}, u"??A"},        // a five-byte form cut short costs its lead only
    {{0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00"},
    {{0xF4, 0x90, 0x80, 0x80}, u"????"},  // beyond U+10FFFF
    {{0xF0, 0x8F, 0xBF, 0xBF}, u"????"},  // overlong four-byte form
    {{0xF8, 0x88, 0x80, 0x80, 0x80}, u"?"},
    {{0xF8, 0x88, 0x80, 0x80, 0x41}, u"????A"},
    {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, u"?"},
    {{0xFF, 0xFE, 0x41}, u"??A"},
    {{0x80, 0xBF}, u"??"},
    {{0x41, 0x00, 0x42}, Units{0x41, 0, 0x42}},
    {{}, u""},
};

TEST(TextConversionTest, Utf8ToUtf16FollowsTheReplacementRules) {
  for (const Utf8Case& c : kUtf8Cases) {
    EXPECT_EQ(ToUtf16(c.bytes, 64), c.units);
  }
}

// Formatted printing reads %hs text as UTF-8 with the same decoder: every zero-free input gives
// the units the conversion gives.
TEST(TextConversionTest, PercentHsTextDecodesAsTheConversionDoes) {
  // The text is passed as a zero-terminated string. A negative length is turned into empty text so
  // that it doesn't become a huge size.
  auto formatted = [](const Bytes& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    char16 out[128];
    const int32 length = WideFormat(out, 128, u"%hs", text.c_str());
    return Units(out, size_t(length < 0 ? 0 : length));
  };
  for (const Utf8Case& c : kUtf8Cases) {
    // %hs stops at the first zero, so a row such as 41 00 42 can't match the conversion, which is
    // given a length.
    if (std::find(c.bytes.begin(), c.bytes.end(), uint8{0}) != c.bytes.end()) continue;
    EXPECT_EQ(formatted(c.bytes), c.units);
  }
  // Lead bytes, continuation bytes and the limits of the second byte, such as 8F, 90, 9F and A0.
  // Zero is left out because it would end the text early.
  const uint8 alphabet[] = {0x41, 0x80, 0xA0, 0xBF, 0xBE, 0xC2, 0xC3, 0xE0, 0xE2, 0xED,
                            0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFF, 0x9F, 0x8F, 0x90};
  std::mt19937 random(24);
  for (int32 round = 0; round < 3000; ++round) {
    // At most 11 bytes, and a byte yields at most one unit, so neither the 128-unit buffer nor the
    // budget of 64 cuts the output.
    Bytes bytes(random() % 12);
    for (uint8& b : bytes) b = alphabet[random() % std::size(alphabet)];
    EXPECT_EQ(formatted(bytes), ToUtf16(bytes, 64)) << "round " << round;
  }
}

TEST(TextConversionTest, Utf8ToUtf16StopsAtTheBudget) {
  // The pair needs two units; with room for one, a single "?" takes its place.
  EXPECT_EQ(ToUtf16({0xF0, 0x9F, 0x98, 0x80}, 1), u"?");
  EXPECT_EQ(ToUtf16({0xF0, 0x9F, 0x98, 0x80, 0x41}, 2), u"\xD83D\xDE00");
  EXPECT_EQ(ToUtf16({0x41, 0x42, 0x43}, 2), u"AB");
  EXPECT_EQ(ToUtf16({0x41}, 0), u"");
  EXPECT_EQ(ToUtf16(Bytes(40, 'x'), 17), Units(17, u'x'));
  EXPECT_EQ(ToUtf16({0x41}, -5), u"");
}

// The decoder's table, one byte at a time, without any fast path: the well-formed sequences of
// the Unicode standard (its table 3-7), one "?" for each maximal start of one that is cut short,
// one "?" a byte for U+FFFE and U+FFFF, and one for a whole five- or six-byte form.
Units ReferenceUtf8ToUtf16(const Bytes& in, int32 budget) {
  Units out;
  size_t p = 0;
  // Doesn't check the budget itself: the loop guarantees one unit of room, and the pair branch
  // asks for two.
  auto put = [&](uint32 u) {
    out.push_back(char16(u));
    --budget;
  };
  // False past the end of the input, so a form cut short by the end is handled like one cut short
  // by another byte.
  auto cont = [&](size_t k) { return p + k < in.size() && (in[p + k] & 0xC0) == 0x80; };
  while (p < in.size() && budget > 0) {
    const uint32 b = in[p];
    if (b < 0x80) { put(b); ++p; continue; }
    if (b >= 0xF8) {
      const size_t need = b < 0xFC ? 5 : 6;
      bool ok = true;
      // All the continuation bytes must be there for the form to count as one "?"; otherwise only
      // the lead is consumed and the bytes after it are decoded again.
      for (size_t k = 1; k < need; ++k) ok = ok && cont(k);
      put('?');
      p += ok ? need : 1;
      continue;
    }
    size_t need = 0;
    // Bounds for the second byte alone; later bytes may be anything from 80 to BF.
    uint32 lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 2;
    // E0 starts at A0 to exclude overlong forms, and ED ends at 9F to exclude encoded surrogates.
    if (b >= 0xE0 && b <= 0xEF) need = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    // F0 starts at 90 to exclude overlong forms, and F4 ends at 8F because U+10FFFF is the last
    // code point.
    if (b >= 0xF0 && b <= 0xF4) need = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    // Reached by stray continuation bytes, C0 and C1, and F5 to F7.
    if (need == 0) { put('?'); ++p; continue; }
    // Bytes of the form found so far. E2 82 41 stops at 2, so one "?" covers E2 82 and decoding
    // resumes at 41.
    size_t got = 1;
    if (p + 1 < in.size() && in[p + 1] >= lo && in[p + 1] <= hi) {
      got = 2;
      while (got < need && cont(got)) ++got;
    }
    if (got < need) { put('?'); p += got; continue; }
    // The shift leaves the lead's payload bits: 1F, 0F or 07 for two, three or four bytes. E2 82
    // AC goes 2, 82, 20AC.
    uint32 v = b & (0x7F >> need);
    for (size_t k = 1; k < need; ++k) v = (v << 6) | (in[p + k] & 0x3F);
    if (v == 0xFFFE || v == 0xFFFF) { put('?'); ++p; continue; }
    if (v >= 0x10000) {
      if (budget >= 2) {
        // For U+1F600 the offset is F600: its upper bits, 3D, give D83D and its low ten bits, 200,
        // give DE00.
        put(0xD800 + ((v - 0x10000) >> 10));
        put(0xDC00 + ((v - 0x10000) & 0x3FF));
      } else {
        put('?');
      }
    } else {
      put(v);
    }
    p += need;
  }
  return out;
}

// The encoder's rules one unit at a time, with the held high surrogate of the description.
Utf8Result ReferenceUtf16ToUtf8(const Units& in, int32 budget) {
  Utf8Result r{{}, 0};
  auto put = [&](uint32 cp) {
    // Pairs are joined before they get here, so a surrogate value at this point is an unpaired
    // one.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) cp = '?';
    Bytes form;
    if (cp < 0x80) {
      form = {uint8(cp)};
    } else if (cp < 0x800) {
      form = {uint8(0xC0 | (cp >> 6)), uint8(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      form = {uint8(0xE0 | (cp >> 12)), uint8(0x80 | ((cp >> 6) & 0x3F)), uint8(0x80 | (cp & 0x3F))};
    } else {
      form = {uint8(0xF0 | (cp >> 18)), uint8(0x80 | ((cp >> 12) & 0x3F)),
              uint8(0x80 | ((cp >> 6) & 0x3F)), uint8(0x80 | (cp & 0x3F))};
    }
    // Refuses before anything is stored, so a form is written whole or not at all.
    if (int32(form.size()) > budget) return false;
    budget -= int32(form.size());
    r.bytes.insert(r.bytes.end(), form.begin(), form.end());
    return true;
  };
  // Zero means no surrogate is held, which is unambiguous because held values lie between D800 and
  // DBFF.
  uint32 held = 0;
  for (char16 unit : in) {
    if (held != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D and DE00 give 10000 + F400 + 200 = 1F600.
        if (!put(0x10000 + ((held - 0xD800) << 10) + (unit - 0xDC00))) return {r.bytes, -1};
        held = 0;
        continue;
      }
      // The "?" is for the held unit only. The current unit falls through to the checks below and
      // may itself be held next.
      if (!put('?')) return {r.bytes, -1};
      held = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      held = unit;
      continue;
    }
    if (!put(unit)) return {r.bytes, -1};
  }
  // A high surrogate at the very end has no later unit to settle it, so its "?" is written here
  // and can still exceed the budget.
  if (held != 0 && !put('?')) return {r.bytes, -1};
  r.result = int32(r.bytes.size());
  return r;
}

TEST(TextConversionTest, AsciiRunsGiveTheSameResultAtEveryAlignmentAndLength) {
  alignas(16) uint8 storage[64 + 16];
  const uint8 intruders[] = {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x80, 0xF0};
  for (int32 offset = 0; offset < 16; ++offset) {
    for (int32 length = 0; length <= 40; ++length) {
      // -1 leaves the text pure ASCII; other values put up to three intruding bytes at that
      // position, fewer at the end.
      for (int32 bad = -1; bad < length; ++bad) {
        Bytes bytes(size_t(length), 0);
        for (int32 i = 0; i < length; ++i) bytes[size_t(i)] = uint8('a' + i % 26);
        if (bad >= 0) {
          for (int32 k = 0; k < 3 && bad + k < length; ++k) {
            bytes[size_t(bad + k)] = intruders[(bad + k) % 7];
          }
        }
        if (length > 0) std::memcpy(storage + offset, bytes.data(), bytes.size());
        const Bytes placed(storage + offset, storage + offset + length);
        // Ample, exact and half room, then limits at and just past multiples of eight.
        for (int32 budget : {length + 2, length, length / 2, 8, 16, 17}) {
          ASSERT_EQ(ToUtf16(placed, budget), ReferenceUtf8ToUtf16(placed, budget))
              << offset << " " << length << " " << bad << " " << budget;
        }
        // The encoder's runs, at every alignment of UTF-16 text.
        Units units(bytes.begin(), bytes.end());
        for (char16& u : units) {
          // Lifts the intruders into the three-byte range, clear of the surrogates: 0x80 becomes
          // 0x1280 and 0xF0 becomes 0x22B0.
          if (u >= 0x80) u = char16(u * 37);
        }
        Bytes expected;
        for (char16 u : units) {
          uint8 tmp[4];
          char8* cursor = reinterpret_cast<char8*>(tmp);
          uint32 room = 4;
          ASSERT_TRUE(EncodeCodePointUtf8((u >= 0xD800 && u <= 0xDFFF) ? u'?' : u, &cursor, &room));
          expected.insert(expected.end(), tmp, reinterpret_cast<uint8*>(cursor));
        }
        alignas(16) char16 wide[64 + 8];
        std::memcpy(wide + offset % 8, units.data(), units.size() * 2);
        ASSERT_EQ(ToUtf8(Units(wide + offset % 8, units.size()), 200).bytes, expected);
      }
    }
  }
}

TEST(TextConversionTest, CountingTwinsMatchTheConvertersOnRandomInput) {
  std::mt19937 random(7);
  const uint8 interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                               0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFC, 0xFF, 0xA0, 0x9F};
  // The draw below uses the literal 15, the length of this list, so change both together.
  const char16 interestingUnits[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF,
                                     0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE,
                                     0xFFFF};
  for (int32 round = 0; round < 4000; ++round) {
    // Short inputs, and longer ones whose budgets fall around every stretch boundary.
    const size_t n = round % 2 == 0 ? random() % 48 : random() % 300;
    Bytes bytes(n);
    Units units(n, 0);
    const bool mostlyAscii = round % 3 == 0;  // long runs reach the vector paths
    for (size_t i = 0; i < n; ++i) {
      if (mostlyAscii && random() % 10 != 0) {
        bytes[i] = uint8('a' + random() % 26);
        units[i] = char16('a' + random() % 26);
        continue;
      }
      bytes[i] = random() % 3 == 0 ? uint8(random()) : interesting[random() % sizeof(interesting)];
      units[i] = random() % 3 == 0 ? char16(random()) : interestingUnits[random() % 15];
    }
    // A unit takes at most three bytes, so budgets from 0 to 3n + 9 both cut the output short and
    // leave room to spare.
    const int32 budget = int32(random() % (3 * n + 10));
    ASSERT_EQ(ToUtf16(bytes, budget), ReferenceUtf8ToUtf16(bytes, budget));
    const Utf8Result utf8 = ToUtf8(units, budget);  // checks the twin and the bytes past it
    const Utf8Result expected = ReferenceUtf16ToUtf8(units, budget);
    ASSERT_EQ(utf8.bytes, expected.bytes);
    ASSERT_EQ(utf8.result, expected.result);
  }
}

TEST(TextConversionTest, ValidTextRoundTrips) {
  std::mt19937 random(11);
  for (int32 round = 0; round < 500; ++round) {
    Units units;
    const int32 n = int32(random() % 64);
    for (int32 i = 0; i < n; ++i) {
      uint32 cp = random() % 4 == 0 ? random() % 0x80 : random() % 0x110000;
      // These values would come back as "?", so they can't round trip.
      if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) cp = 0x41;
      if (cp >= 0x10000) {
        units += char16(0xD800 + ((cp - 0x10000) >> 10));
        units += char16(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        units += char16(cp);
      }
    }
    // Three bytes a unit is enough: a pair spends two units on four bytes.
    const Utf8Result utf8 = ToUtf8(units, int32(units.size()) * 3);
    ASSERT_EQ(utf8.result, int32(utf8.bytes.size()));
    ASSERT_EQ(ToUtf16(utf8.bytes, int32(units.size())), units);
  }
}

TEST(TextConversionTest, NarrowCopiesKeepAsciiOnly) {
  char16 wide[4] = {u'#', u'#', u'#', u'#'};
  const uint8 bytes[] = {0x41, 0xE9};
  EXPECT_EQ(NarrowToWideCopy(wide, 4, bytes, 2, u'?'), wide + 2);
  EXPECT_EQ(Units(wide, 3), u"A?#");
  wide[0] = wide[1] = u'#';
  // Null reports that the second byte had no room, yet the first is still copied.
  EXPECT_EQ(NarrowToWideCopy(wide, 1, bytes, 2, u'?'), nullptr);
  EXPECT_EQ(Units(wide, 2), u"A#");

  char8 narrow[4] = {'#', '#', '#', '#'};
  const char16 units[] = {u'a', 0x80, 0xFFFF};
  EXPECT_EQ(WideToNarrowCopy(narrow, 4, units, 3, '*'), narrow + 3);
  EXPECT_EQ(std::string(narrow, 4), "a**#");
  EXPECT_EQ(WideToNarrowCopy(narrow, 0, units, 0, '*'), narrow);
}

TEST(TextConversionTest, LongNarrowCopiesAndTheAsciiTestAgreeWithAUnitByUnitWalk) {
  std::mt19937 random(3);
  for (int32 length = 0; length < 80; ++length) {
    for (int round = 0; round < 20; ++round) {
      // Even rounds make the ASCII test answer true; in the others any unit from 0x80 up makes it
      // false.
      const bool asciiOnly = round % 2 == 0;
      std::vector<uint8> bytes(length);
      std::vector<char16> units(length);
      for (int32 i = 0; i < length; ++i) {
        bytes[i] = uint8(asciiOnly ? random() % 0x80 : random() % 0x100);
        units[i] = char16(asciiOnly ? random() % 0x80 : random() % 0x10000);
      }
      std::vector<char16> wide(length + 1, u'#');
      // The replacement lies outside ASCII, so it can't be mistaken for a copied unit.
      ASSERT_EQ(NarrowToWideCopy(wide.data(), length, bytes.data(), length, 0x2603),
                wide.data() + length);
      std::vector<char8> narrow(length + 1, '#');
      ASSERT_EQ(WideToNarrowCopy(narrow.data(), length, units.data(), length, char8(0xBF)),
                narrow.data() + length);
      bool ascii = true;
      for (int32 i = 0; i < length; ++i) {
        ASSERT_EQ(wide[i], bytes[i] < 0x80 ? char16(bytes[i]) : char16(0x2603)) << i;
        ASSERT_EQ(uint8(narrow[i]), units[i] < 0x80 ? uint8(units[i]) : uint8(0xBF)) << i;
        ascii = ascii && units[i] < 0x80;
      }
      ASSERT_EQ(wide[length], u'#');
      ASSERT_EQ(narrow[length], '#');
      ASSERT_EQ(UnitsAreAscii(units.data(), length), ascii) << length;
    }
  }
  // The only high unit is the last, at index 19, beyond two full groups of eight; a length of 19
  // leaves it out.
  const char16 lateHigh[20] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j',
                               u'k', u'l', u'm', u'n', u'o', u'p', u'q', u'r', u's', 0x100};
  EXPECT_FALSE(UnitsAreAscii(lateHigh, 20));
  EXPECT_TRUE(UnitsAreAscii(lateHigh, 19));
}

}  // namespace
}  // namespace keel

// UTF-8 to UTF-16 and back with Keel's converters, ICU (when its headers are installed) and
// glibc's iconv, on 1 MiB of ASCII, of mixed Latin-1 and CJK text, of emoji, and on a million
// short strings; and WideString appends against std::u16string.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>

#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/base/text_conversion.h"
#include "keel/strings/wide_string.h"

#if defined(KEEL_BENCH_HAVE_ICU) && __has_include(<unicode/ustring.h>)
#include <unicode/ustring.h>
// Set only when the build asks for ICU and the header is really found; the code below tests this
// one macro.
#define KEEL_BENCH_ICU 1
#endif

namespace {

using namespace keel;

// One text held in both encodings, so that either direction converts the same content. The start
// lists stay empty for a long text, and ForEachPiece takes that as the sign to convert it in one
// call.
struct Corpus {
  std::string utf8;
  std::u16string utf16;
  // For the short strings: where each string starts, in both forms (one extra end entry).
  std::vector<int32> utf8Starts;
  // Counted in 16-bit units, while utf8Starts counts bytes; entry i of both lists marks the same
  // string.
  std::vector<int32> utf16Starts;
};

// Appends one code point to both forms. It does not check for surrogates or values above 0x10FFFF,
// so callers must pass valid code points. For example, 0x1F300 becomes F0 9F 8C 80 in UTF-8 and
// D83C DF00 in UTF-16.
void AddCodePoint(Corpus& corpus, uint32 cp) {
  if (cp < 0x80) {
    corpus.utf8 += char(cp);
  } else if (cp < 0x800) {
    // Two bytes carry 5 and 6 bits: 0xE9 gives C3 A9.
    corpus.utf8 += char(0xC0 | (cp >> 6));
    corpus.utf8 += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    corpus.utf8 += char(0xE0 | (cp >> 12));
    corpus.utf8 += char(0x80 | ((cp >> 6) & 0x3F));
    corpus.utf8 += char(0x80 | (cp & 0x3F));
  } else {
    corpus.utf8 += char(0xF0 | (cp >> 18));
    corpus.utf8 += char(0x80 | ((cp >> 12) & 0x3F));
    corpus.utf8 += char(0x80 | ((cp >> 6) & 0x3F));
    corpus.utf8 += char(0x80 | (cp & 0x3F));
  }
  if (cp >= 0x10000) {
    // Subtracting 0x10000 leaves 20 bits, ten for each surrogate: 0xF300 splits into 0x3C and
    // 0x300.
    corpus.utf16 += char16(0xD800 + ((cp - 0x10000) >> 10));
    corpus.utf16 += char16(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    corpus.utf16 += char16(cp);
  }
}

// A linear congruential step modulo 2^32. The low bits of such a generator repeat after short
// periods (the lowest just alternates), so they are shifted out before callers take a remainder.
// Fixed seeds make each run convert the same text.
uint32 Next(uint32& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

enum class Kind { kAscii, kMixed, kEmoji };

// Picks one letter; cjkWord matters only for kMixed. The ranges are 0x4E00 to 0x9DFF, 0xC0 to 0xFF
// for about a quarter of the other mixed letters, and 0x1F300 to 0x1F64F, so none touches the
// surrogates.
uint32 PickCodePoint(Kind kind, uint32& seed, bool cjkWord) {
  switch (kind) {
    case Kind::kAscii:
      return 'a' + Next(seed) % 26;
    case Kind::kMixed:
      if (cjkWord) return 0x4E00 + Next(seed) % 0x5000;
      return Next(seed) % 4 == 0 ? 0xC0 + Next(seed) % 0x40 : 'a' + Next(seed) % 26;
    case Kind::kEmoji:
      return 0x1F300 + Next(seed) % 0x350;
  }
  return 'x';
}

// Adds words of 2 to 8 letters, each followed by a space or, about once in eleven, a newline. The
// size is that of the UTF-8 form and is checked only between words, so the text can run past it by
// up to 32 bytes (eight emoji and a separator).
Corpus MakeText(Kind kind, size_t bytes) {
  Corpus corpus;
  uint32 seed = 12345;
  while (corpus.utf8.size() < bytes) {
    // Decided once per word, so a mixed text changes script between words and not within them.
    const bool cjk = Next(seed) % 2 == 0;
    const uint32 letters = 2 + Next(seed) % 7;
    for (uint32 i = 0; i < letters; ++i) AddCodePoint(corpus, PickCodePoint(kind, seed, cjk));
    AddCodePoint(corpus, Next(seed) % 11 == 0 ? '\n' : ' ');
  }
  return corpus;
}

// Packs strings of 4 to 20 code points end to end with no separator; about one code point in eight
// takes two UTF-8 bytes. Only the start lists tell where a string ends.
Corpus MakeShortStrings(int32 count) {
  Corpus corpus;
  uint32 seed = 777;
  for (int32 s = 0; s < count; ++s) {
    corpus.utf8Starts.push_back(int32(corpus.utf8.size()));
    corpus.utf16Starts.push_back(int32(corpus.utf16.size()));
    const uint32 length = 4 + Next(seed) % 17;
    for (uint32 i = 0; i < length; ++i) {
      AddCodePoint(corpus, Next(seed) % 8 == 0 ? 0xC0 + Next(seed) % 0x40 : 'a' + Next(seed) % 26);
    }
  }
  // The closing entry lets the last string's length be found like the others, as starts[i + 1] -
  // starts[i].
  corpus.utf8Starts.push_back(int32(corpus.utf8.size()));
  corpus.utf16Starts.push_back(int32(corpus.utf16.size()));
  return corpus;
}

// All four corpora are built on the first call, whichever is asked for. Callers fetch theirs
// before the timed loop, so that cost is not measured. The index must be 0 to 3, in the order of
// kCorpusNames.
const Corpus& GetCorpus(int32 which) {
  static const Corpus corpora[] = {MakeText(Kind::kAscii, 1 << 20), MakeText(Kind::kMixed, 1 << 20),
                                   MakeText(Kind::kEmoji, 1 << 20), MakeShortStrings(1000000)};
  return corpora[which];
}

const char* const kCorpusNames[] = {"ascii_1MiB", "latin1_cjk_1MiB", "emoji_1MiB",
                                    "short_strings_1e6"};

// Runs convert(source offset, length, destination) over the whole corpus, or over each short
// string; reports the UTF-8 bytes processed.
template <typename Convert>
void ForEachPiece(benchmark::State& state, const Corpus& corpus, bool fromUtf8, Convert convert) {
  const bool pieces = !corpus.utf8Starts.empty();
  for (auto _ : state) {
    if (!pieces) {
      benchmark::DoNotOptimize(
          convert(0, int32(fromUtf8 ? corpus.utf8.size() : corpus.utf16.size())));
    } else {
      const std::vector<int32>& starts = fromUtf8 ? corpus.utf8Starts : corpus.utf16Starts;
      for (size_t i = 0; i + 1 < starts.size(); ++i) {
        benchmark::DoNotOptimize(convert(starts[i], starts[i + 1] - starts[i]));
      }
    }
    // Makes the compiler treat the output buffer as read, so the stores into it cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Both directions count UTF-8 bytes, which keeps their rates comparable.
  state.SetBytesProcessed(int64(state.iterations()) * int64(corpus.utf8.size()));
}

// The buffer has room for the whole corpus, and each piece is written from its start again, so
// short strings overwrite one another and no allocation is timed.
void Utf8ToUtf16Keel(benchmark::State& state, int32 which) {
  const Corpus& c = GetCorpus(which);
  std::u16string out(c.utf16.size() + 16, 0);
  const uint8* in = reinterpret_cast<const uint8*>(c.utf8.data());
  ForEachPiece(state, c, true, [&](int32 start, int32 length) {
    char16* cursor = out.data();
    Utf8ToUtf16(&cursor, int32(out.size()), in + start, length);
    return cursor;
  });
}

void Utf16ToUtf8Keel(benchmark::State& state, int32 which) {
  const Corpus& c = GetCorpus(which);
  std::string out(c.utf8.size() + 16, 0);
  ForEachPiece(state, c, false, [&](int32 start, int32 length) {
    char8* cursor = out.data();
    return Utf16ToUtf8(&cursor, int32(out.size()), c.utf16.data() + start, length);
  });
}

#ifdef KEEL_BENCH_ICU
void Utf8ToUtf16Icu(benchmark::State& state, int32 which) {
  const Corpus& c = GetCorpus(which);
  std::u16string out(c.utf16.size() + 16, 0);
  ForEachPiece(state, c, true, [&](int32 start, int32 length) {
    // Must start afresh for each piece: ICU functions return at once when handed an error code
    // that already holds a failure.
    UErrorCode error = U_ZERO_ERROR;
    int32_t written = 0;
    // 0x3F is the question mark that ICU puts in place of malformed input.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &written,
                         c.utf8.data() + start, length, 0x3F, nullptr, &error);
    return written;
  });
}

void Utf16ToUtf8Icu(benchmark::State& state, int32 which) {
  const Corpus& c = GetCorpus(which);
  std::string out(c.utf8.size() + 16, 0);
  ForEachPiece(state, c, false, [&](int32 start, int32 length) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &written,
                       reinterpret_cast<const UChar*>(c.utf16.data()) + start, length, 0x3F,
                       nullptr, &error);
    return written;
  });
}
#endif

// Shared by both directions. Naming UTF-16LE rather than plain UTF-16 keeps glibc from writing a
// byte order mark. One descriptor serves all pieces, so opening it is not timed.
void Iconv(benchmark::State& state, int32 which, bool fromUtf8) {
  const Corpus& c = GetCorpus(which);
  iconv_t cd = fromUtf8 ? iconv_open("UTF-16LE", "UTF-8") : iconv_open("UTF-8", "UTF-16LE");
  if (cd == iconv_t(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // Counted in bytes for either direction. The worst growth is ASCII to UTF-16, where each byte
  // becomes two.
  std::string out(c.utf8.size() * 2 + 16, 0);
  ForEachPiece(state, c, fromUtf8, [&](int32 start, int32 length) {
    // iconv wants a pointer to non-const input, hence the casts, though it does not change the
    // text.
    char* in = fromUtf8 ? const_cast<char*>(c.utf8.data()) + start
                        : reinterpret_cast<char*>(const_cast<char16*>(c.utf16.data() + start));
    // iconv measures in bytes, so a length in units is doubled.
    size_t inLeft = fromUtf8 ? size_t(length) : size_t(length) * 2;
    char* to = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    return outLeft;
  });
  iconv_close(cd);
}

void Utf8ToUtf16Iconv(benchmark::State& state, int32 which) { Iconv(state, which, true); }
void Utf16ToUtf8Iconv(benchmark::State& state, int32 which) { Iconv(state, which, false); }

// Appends: strings built from pieces of eight units or from single units, as short texts are
// built (64 appends a string, a thousand strings) and as one long text (100,000 appends).
const char16 kPiece[8] = {u'p', u'i', u'e', u'c', u'e', u'-', u'8', u' '};

template <typename Append>
void AppendLoop(benchmark::State& state, int32 strings, int32 appends, Append append) {
  for (auto _ : state) {
    // Each call builds and destroys a whole string, so construction, growth and release are all
    // part of the time.
    for (int32 s = 0; s < strings; ++s) append(appends);
  }
  // An item is one append. The 64-bit factor comes first so that the product is not formed in 32
  // bits.
  state.SetItemsProcessed(int64(state.iterations()) * strings * appends);
}

// Nothing is reserved in advance, here or in the std peer, so the cost of growing is measured too.
void AppendUnitsKeel(benchmark::State& state, int32 strings, int32 appends) {
  AppendLoop(state, strings, appends, [](int32 appends) {
    WideString s;
    for (int32 i = 0; i < appends; ++i) s.AppendUnits(kPiece, 8);
    benchmark::DoNotOptimize(s.Chars());
  });
}

void AppendUnitsStd(benchmark::State& state, int32 strings, int32 appends) {
  AppendLoop(state, strings, appends, [](int32 appends) {
    std::u16string s;
    for (int32 i = 0; i < appends; ++i) s.append(kPiece, 8);
    benchmark::DoNotOptimize(s.data());
  });
}

void AppendCharKeel(benchmark::State& state, int32 strings, int32 appends) {
  AppendLoop(state, strings, appends, [](int32 appends) {
    WideString s;
    // Cycles through the sixteen letters a to p.
    for (int32 i = 0; i < appends; ++i) s.AppendChar(char16(u'a' + (i & 15)));
    benchmark::DoNotOptimize(s.Chars());
  });
}

void AppendCharStd(benchmark::State& state, int32 strings, int32 appends) {
  AppendLoop(state, strings, appends, [](int32 appends) {
    std::u16string s;
    for (int32 i = 0; i < appends; ++i) s.push_back(char16(u'a' + (i & 15)));
    benchmark::DoNotOptimize(s.data());
  });
}

// Registers each converter with each corpus under names such as utf8_to_utf16/ascii_1MiB/keel,
// then the appends in both shapes.
void Register() {
  using Fn = void (*)(benchmark::State&, int32);
  struct Impl {
    const char* direction;
    const char* name;
    Fn fn;
  };
  const Impl impls[] = {
      {"utf8_to_utf16", "keel", &Utf8ToUtf16Keel},
#ifdef KEEL_BENCH_ICU
      {"utf8_to_utf16", "icu", &Utf8ToUtf16Icu},
#endif
      {"utf8_to_utf16", "iconv", &Utf8ToUtf16Iconv},
      {"utf16_to_utf8", "keel", &Utf16ToUtf8Keel},
#ifdef KEEL_BENCH_ICU
      {"utf16_to_utf8", "icu", &Utf16ToUtf8Icu},
#endif
      {"utf16_to_utf8", "iconv", &Utf16ToUtf8Iconv},
  };
  // The 4 must match the entries of corpora and of kCorpusNames.
  for (int32 corpus = 0; corpus < 4; ++corpus) {
    for (const Impl& impl : impls) {
      const std::string name =
          std::string(impl.direction) + "/" + kCorpusNames[corpus] + "/" + impl.name;
      benchmark::RegisterBenchmark(name.c_str(), impl.fn, corpus)->Unit(benchmark::kMicrosecond);
    }
  }
  using Append = void (*)(benchmark::State&, int32, int32);
  // Each pattern holds exactly one %s, for the shape. The longest result,
  // append_units_x8/1x100000/keel, has 29 characters and fits the buffer.
  const std::pair<const char*, Append> appends[] = {
      {"append_units_x8/%s/keel", &AppendUnitsKeel}, {"append_units_x8/%s/std", &AppendUnitsStd},
      {"append_char/%s/keel", &AppendCharKeel},      {"append_char/%s/std", &AppendCharStd}};
  for (const auto& [pattern, fn] : appends) {
    char name[64];
    std::snprintf(name, sizeof(name), pattern, "1000x64");
    benchmark::RegisterBenchmark(name, fn, 1000, 64)->Unit(benchmark::kMicrosecond);
    // The buffer can be reused because Google Benchmark keeps its own copy of the name.
    std::snprintf(name, sizeof(name), pattern, "1x100000");
    benchmark::RegisterBenchmark(name, fn, 1, 100000)->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // These benchmarks exist only once registered, so this has to come before the run.
  Register();
  return keel::bench::RunWithRatios(argc, argv);
}

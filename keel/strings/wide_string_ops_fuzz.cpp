// Fuzz target of the string operations that meet outside text: the escape table undoes what it
// did, the counted search agrees with a plain scan, a wildcard pattern from anywhere matches in
// bounded time without crashing, and the splits and line ranges cover the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/strings/internal/unit_search.h"
#include "keel/strings/wide_string.h"
#include "keel/strings/wildcard_match.h"

namespace {

using namespace keel;

int32 PlainFind(const char16* text, int32 n, const char16* needle, int32 m) {
  for (int32 i = 0; i + m <= n; ++i) {
    if (text[i] == 0) return -1;
    if (std::memcmp(text + i, needle, size_t(m) * 2) == 0) return i;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  // The first byte splits the units into a pattern (or needle) and a text.
  std::vector<char16> units((size - 1) / 2);
  if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * 2);
  const int32 count = int32(units.size());
  const int32 m = count == 0 ? 0 : data[0] % (count + 1);
  const char16* pattern = units.data();
  const char16* text = units.data() + m;
  const int32 n = count - m;

  WildcardMatchUnits(text, n, pattern, m);
  WildcardMatchUnitsExact(text, n, pattern, m);

  int32 needleLength = 0;
  while (needleLength < m && pattern[needleLength] != 0) ++needleLength;
  if (needleLength > 0 &&
      FindUnits(text, n, pattern, needleLength, false) != PlainFind(text, n, pattern, needleLength))
    __builtin_trap();

  const WideString source(text, n);
  const WideString escaped = WideString::ReplaceFromTable(source);
  const WideString back = WideString::UndoReplaceFromTable(escaped);
  if (!WideString::Equals(back, source, false)) __builtin_trap();

  GrowableArray<WideString> parts;
  source.SplitToArrayFixedList(parts, false);
  GrowableArray<LineRange> lines;
  source.LineRanges(lines);
  if (lines.Count() == 0 || lines[lines.Count() - 1].end != source.Len()) __builtin_trap();
  return 0;
}

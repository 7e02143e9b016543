// Fuzz target of the formatted printing engine: random formats over typed arguments must never
// crash, never write past the capacity, and always produce exactly the length they report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/base/check.h"
#include "keel/base/wide_format.h"

namespace {

void Quiet(const keel::CheckFailure&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  static const bool quiet = (SetCheckReporter(&Quiet), true);
  (void)quiet;
  if (size < 2) return 0;
  // The first byte picks the arguments; the rest is the format, mostly from a small alphabet
  // of format characters so that conversions are common.
  static const char16 kAlphabet[] = u"%%%%dioxXuscSCpeEfgGaA-+ #0123456789.*hlIjzt6n4";
  std::vector<char16> format;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    format.push_back(byte < 0xC0 ? kAlphabet[byte % (sizeof(kAlphabet) / 2 - 1)]
                                 : static_cast<char16>(0x20 + (byte & 0x3F)));
  }
  format.push_back(0);

  static const char16 kWide[] = u"wide \xD800 text";
  static const char8 kNarrow[] = "narrow \xC3\xA9 \xFF text";
  const FormatArg pool[] = {
      MakeFormatArg(static_cast<int32_t>(data[0]) - 100), MakeFormatArg(uint32_t{4000000000u}),
      MakeFormatArg(int64_t{-1} << 62), MakeFormatArg(uint64_t{~0ull}),
      MakeFormatArg(3.25e-300), MakeFormatArg(-1.0 / 0.0),
      MakeFormatArg(static_cast<const void*>(data)), MakeFormatArg(kWide),
      MakeFormatArg(kNarrow), MakeFormatArg(static_cast<const char16*>(nullptr)),
      MakeFormatArg(static_cast<int32_t>(data[0]) * 13)};
  constexpr int32_t kPool = sizeof(pool) / sizeof(pool[0]);
  FormatArg args[16];
  const int32_t count = data[0] % 17;
  for (int32_t i = 0; i < count; ++i) args[i] = pool[(data[0] + i * 7) % kPool];

  const int32_t needed = WideFormatPacked(nullptr, 0, format.data(), args, count);
  if (needed < 0) return 0;
  const int32_t capacity = needed < (1 << 20) ? needed + 1 : (1 << 20);
  std::vector<char16> buffer(static_cast<size_t>(capacity) + 8, 0x5A5A);
  const int32_t again = WideFormatPacked(buffer.data(), capacity, format.data(), args, count);
  if (again != needed) __builtin_trap();
  if (buffer[capacity - 1 < needed ? capacity - 1 : needed] != 0) __builtin_trap();
  for (size_t i = capacity; i < buffer.size(); ++i) {
    if (buffer[i] != 0x5A5A) __builtin_trap();
  }
  // A short buffer keeps its terminator within the capacity.
  char16 small[5] = {1, 1, 1, 1, 0x5A5A};
  if (WideFormatPacked(small, 4, format.data(), args, count) != needed) __builtin_trap();
  if (small[needed < 3 ? needed : 3] != 0 || small[4] != 0x5A5A) __builtin_trap();
  return 0;
}

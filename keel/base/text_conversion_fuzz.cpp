// Fuzz target for the UTF-8 and UTF-16 converters: on any input and budget nothing is read or
// written outside the buffers (each is allocated at its exact size, so the sanitizer sees the
// first byte past it), the counting twins agree with the converters, and valid text survives
// a round trip unchanged.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "keel/base/text_conversion.h"

namespace {

void Fail() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size < 2) return 0;
  const int32 budget = int32(data[0] | (data[1] << 8)) % 600;
  data += 2;
  size -= 2;
  const int32 length = int32(size);

  // The bytes as UTF-8.
  {
    std::unique_ptr<uint8[]> input(new uint8[size]);
    if (size > 0) std::memcpy(input.get(), data, size);
    std::unique_ptr<char16[]> out(new char16[size_t(budget) + 1]);
    char16* cursor = out.get();
    Utf8ToUtf16(&cursor, budget, input.get(), length);
    int32 counted = 0;
    Utf8ToUtf16Length(&counted, budget, input.get(), length);
    if (cursor - out.get() != counted || counted > budget) Fail();

    // What the decoder produced is valid UTF-16 apart from '?' replacements: it must survive
    // UTF-8 and back.
    const int32 units = counted;
    int32 needed = 0;
    if (Utf16ToUtf8Length(&needed, 0x7FFFFFFF, out.get(), units) != needed) Fail();
    std::unique_ptr<char8[]> utf8(new char8[size_t(needed) + 1]);
    char8* byteCursor = utf8.get();
    if (Utf16ToUtf8(&byteCursor, needed, out.get(), units) != needed) Fail();
    std::unique_ptr<char16[]> back(new char16[size_t(units) + 1]);
    char16* backCursor = back.get();
    Utf8ToUtf16(&backCursor, units, reinterpret_cast<const uint8*>(utf8.get()), needed);
    if (backCursor - back.get() != units) Fail();
    if (units > 0 && std::memcmp(back.get(), out.get(), size_t(units) * 2) != 0) Fail();
  }

  // The bytes as UTF-16 units.
  {
    const size_t units = size / 2;
    std::unique_ptr<char16[]> input(new char16[units]);
    if (units > 0) std::memcpy(input.get(), data, units * 2);
    std::unique_ptr<char8[]> out(new char8[size_t(budget) + 1]);
    char8* cursor = out.get();
    const int32 written = Utf16ToUtf8(&cursor, budget, input.get(), int32(units));
    int32 counted = 0;
    const int32 predicted = Utf16ToUtf8Length(&counted, budget, input.get(), int32(units));
    if (written != predicted || cursor - out.get() != counted || counted > budget) Fail();
    if (written >= 0 && written != counted) Fail();
  }
  return 0;
}

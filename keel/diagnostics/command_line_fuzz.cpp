// Fuzz target of the command-line readers: on any command line the switch test and the
// switch-value readers never read past the text or write past their buffers, the two text
// readers agree, and the token and argument walks always move forward to the terminator.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keel/diagnostics/command_line.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/wide_string.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  // Bytes below 0xC0 come from the switch alphabet so that switches are common; the first byte
  // sets the text buffer's capacity.
  static const char16 kAlphabet[] = u"-=\" \t-abcxyzABC0123456789.+e-=\"\" ";
  std::vector<char16> text;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    text.push_back(byte < 0xC0 ? kAlphabet[byte % (sizeof(kAlphabet) / 2 - 1)] : char16(0x80 + byte));
  }
  text.push_back(0);
  const char16* line = text.data();

  static const char16* const kNames[] = {u"a", u"abc", u"ABC", u"x", u"", u"-a", u"a=b"};
  for (const char16* name : kNames) {
    CommandLineHasSwitch(line, name);
    int32 integer = 0;
    CommandLineSwitchValue(line, name, &integer);
    float real = 0;
    CommandLineSwitchValue(line, name, &real);

    const int32 capacity = data[0] % 12;
    std::vector<char16> out(size_t(capacity) + 1, 0x5A5A);
    const bool found = CommandLineSwitchValue(line, name, out.data(), capacity);
    Require(out[size_t(capacity)] == 0x5A5A);
    WideString whole;
    const bool foundWhole = CommandLineSwitchValue(line, name, &whole);
    if (capacity > 0) Require(found == foundWhole);
    if (found) {
      int32 length = 0;
      while (length < capacity && out[size_t(length)] != 0) ++length;
      Require(length < capacity);
      // The buffer holds the whole value cut to capacity - 1 units.
      Require(length == (whole.Len() < capacity - 1 ? whole.Len() : capacity - 1));
      for (int32 i = 0; i < length; ++i) Require(out[size_t(i)] == whole.Chars()[i]);
    }
  }

  const char16* end = line + (text.size() - 1);
  for (const char16* cursor = line; *cursor != 0;) {
    const char16* next = SkipCommandLineToken(cursor);
    Require(next > cursor && next <= end);
    cursor = next;
  }
  // The argument reader moves forward to the terminator and never gives more than it read.
  const char16* cursor = line;
  WideString argument;
  for (const char16* before = cursor; ReadCommandLineArgument(&cursor, &argument); before = cursor) {
    Require(cursor > before && cursor <= end && argument.Len() <= cursor - before);
  }
  Require(cursor <= end);
  return 0;
}

// Fuzz target of console input: any line after the name of a variable or command of this
// program's own (the library's commands act on files and the process, so they are kept out)
// is read, set, explained or run without a fault, and a variable keeps a value of its kind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/log_device.h"

namespace {

using namespace keel;

int32 g_commandRuns = 0;
void CountArguments(const ConsoleArguments& arguments) { g_commandRuns += arguments.Count(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ConsoleVariableHandle text(u"fuzz.Text", u"start", u"A text variable of the fuzz target.");
  static ConsoleVariableHandle number(u"fuzz.Int", int32(7), u"An integer variable of the fuzz target.");
  static ConsoleVariableHandle fraction(u"fuzz.Float", 0.5f, u"A float variable of the fuzz target.");
  static ConsoleVariableHandle flag(u"fuzz.Bool", true, u"A boolean variable of the fuzz target.");
  static ConsoleCommandHandle command(u"fuzz.Command", u"A command of the fuzz target.",
                                      ConsoleArgsHandler::BindFunction(&CountArguments));
  static const char16* const kNames[] = {u"fuzz.Text", u"fuzz.Int", u"fuzz.Float", u"fuzz.Bool",
                                         u"fuzz.Command", u"FUZZ.int"};
  if (size < 1 || size > (1u << 16)) return 0;

  // The first byte picks the name; the rest, one unit per byte below 0x80 and a wide unit per
  // byte pair above it, follows the name as the line's remainder.
  std::vector<char16> line;
  for (const char16* c = kNames[data[0] % 6]; *c != 0; ++c) line.push_back(*c);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] < 0x80 || i + 1 == size) {
      line.push_back(char16(data[i]));
    } else {
      line.push_back(char16((data[i] << 8) | data[i + 1]));
      ++i;
    }
  }
  line.push_back(0);

  BasicLogDevice output;
  ConsoleRegistry::Get()->ProcessConsoleInput(line.data(), output, nullptr);
  const ConsoleVariable* variables[] = {text.AsVariable(), number.AsVariable(), fraction.AsVariable(),
                                        flag.AsVariable()};
  for (const ConsoleVariable* variable : variables) {
    if (variable == nullptr) __builtin_trap();
    (void)variable->GetString();
  }
  // Whatever text was typed, a boolean holds a boolean. A float may hold "nan" (the text reader
  // takes it as the C runtime does), but then it reads as 0 and false, never as an arbitrary int.
  const float value = fraction->GetFloat();
  if (value != value && (fraction->GetInt() != 0 || fraction->GetBool())) __builtin_trap();
  if (flag->GetInt() != 0 && flag->GetInt() != 1) __builtin_trap();
  return 0;
}

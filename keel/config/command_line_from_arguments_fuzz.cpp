// Fuzz target of the command line built from arguments: the input is a list of arguments (zero
// bytes between them); each one is either carried, reading back by the command line's reader
// as it was given, or left out, and the whole command line reads back as the carried ones in
// their order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/config/command_line_from_arguments.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/wide_string.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<WideString> ReadBack(const WideString& commandLine) {
  std::vector<WideString> read;
  const char16* cursor = commandLine.Chars();
  WideString argument;
  while (ReadCommandLineArgument(&cursor, &argument)) read.push_back(argument);
  Require(*cursor == 0);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The arguments left out are reported on InitLog: too many lines to be of use here.
  static const bool quiet = (InitLog.level = kLogLevelFatal, true);
  (void)quiet;
  // Bytes below 0xC0 come from an alphabet of what quoting is about; the rest stand for
  // themselves, above ASCII.
  static const char16 kAlphabet[] = u"\" =-\ta\"b= \"-x\"";
  std::vector<WideString> arguments(1, WideString(u"host"));
  WideString current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current = WideString();
      continue;
    }
    current.AppendChar(data[i] < 0xC0 ? kAlphabet[data[i] % (sizeof(kAlphabet) / 2 - 1)]
                                      : char16(0x80 + data[i]));
  }
  arguments.push_back(current);

  std::vector<WideString> carried;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const char16* alone[] = {u"host", arguments[i].Chars()};
    const WideString written = CommandLineFromArguments(nullptr, 2, alone, nullptr);
    if (written.IsEmpty()) continue;  // left out
    const std::vector<WideString> read = ReadBack(written);
    Require(read.size() == 1 && WideString::Equals(read[0], arguments[i], false));
    carried.push_back(arguments[i]);
  }
  std::vector<const char16*> texts;
  for (const WideString& argument : arguments) texts.push_back(argument.Chars());
  const WideString commandLine =
      CommandLineFromArguments(nullptr, static_cast<int32>(texts.size()), texts.data(), nullptr);
  const std::vector<WideString> read = ReadBack(commandLine);
  Require(read.size() == carried.size());
  for (size_t i = 0; i < read.size(); ++i) Require(WideString::Equals(read[i], carried[i], false));
  return 0;
}

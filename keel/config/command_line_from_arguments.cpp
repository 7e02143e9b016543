#include "keel/config/command_line_from_arguments.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/platform/command_line_switches.h"

namespace keel {
namespace {

constexpr const char16* kLeftOutFormat =
    u"Argument %d (%s) is left out of the command line: no quoting of its double quotes and "
    u"white space reads back as it was given.";

WideString Joined(const WideString& first, const WideString& second) {
  WideString out(first);
  out.AppendChar(u' ');
  out.AppendUnits(second.Chars(), second.Len());
  return out;
}

WideString Quoted(const char16* text, int32 length) {
  WideString out(u"\"");
  out.AppendUnits(text, length);
  out.AppendChar(u'"');
  return out;
}

// Whether the command line's reader reads written, with whatever follows it after a space,
// as the one argument given: the whole of it as that argument, and no double quote left
// open to take the next argument in.
bool ReadsBackAs(const WideString& written, const WideString& argument) {
  int32 quotes = 0;
  for (int32 i = 0; i < written.Len(); ++i) quotes += written.Chars()[i] == u'"' ? 1 : 0;
  if (quotes % 2 != 0) return false;
  const char16* cursor = written.Chars();
  WideString read;
  if (!ReadCommandLineArgument(&cursor, &read) || !WideString::Equals(read, argument, false)) {
    return false;
  }
  WideString more;
  return !ReadCommandLineArgument(&cursor, &more);
}

// The argument as the command line carries it: as it is when that reads back, else with the
// value after its first '=' (at a position above 0) quoted, else quoted whole. False when none
// of them reads back.
bool WriteArgument(const WideString& argument, WideString* out) {
  if (ReadsBackAs(argument, argument)) {
    *out = argument;
    return true;
  }
  const char16* text = argument.Chars();
  for (int32 sign = 1; sign < argument.Len(); ++sign) {
    if (text[sign] != u'=') continue;
    WideString valueQuoted(text, sign + 1);
    const WideString value = Quoted(text + sign + 1, argument.Len() - sign - 1);
    valueQuoted.AppendUnits(value.Chars(), value.Len());
    if (ReadsBackAs(valueQuoted, argument)) {
      *out = std::move(valueQuoted);
      return true;
    }
    break;
  }
  WideString wholeQuoted = Quoted(text, argument.Len());
  if (!ReadsBackAs(wholeQuoted, argument)) return false;
  *out = std::move(wholeQuoted);
  return true;
}

}  // namespace

WideString CommandLineFromArguments(const char16* prefix, int32 argumentCount, const char16* const* arguments,
                                    const char16* suffix) {
  WideString out;
  for (int32 i = 1; i < argumentCount; ++i) {
    const WideString argument(arguments[i]);
    WideString written;
    if (!WriteArgument(argument, &written)) {
      KEEL_LOG(InitLog, kLogLevelWarning, kLeftOutFormat, i, argument.Chars());
      continue;
    }
    if (!out.IsEmpty()) out.AppendChar(u' ');
    out.AppendUnits(written.Chars(), written.Len());
  }
  if (prefix != nullptr) out = Joined(WideString(prefix), out);
  if (suffix != nullptr) out = Joined(out, WideString(suffix));
  return out;
}

}  // namespace keel

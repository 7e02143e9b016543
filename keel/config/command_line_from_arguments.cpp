#include "keel/config/command_line_from_arguments.h"

namespace keel {
namespace {

WideString Joined(const WideString& first, const WideString& second) {
  WideString out(first);
  out.AppendChar(u' ');
  out.AppendUnits(second.Chars(), second.Len());
  return out;
}

}  // namespace

WideString CommandLineFromArguments(const char16* prefix, int32 argumentCount, const char16* const* arguments,
                                    const char16* suffix) {
  WideString out;
  for (int32 i = 1; i < argumentCount; ++i) {
    WideString argument(arguments[i]);
    const int32 space = argument.Find(u" ", CaseMode::Insensitive);
    if (space >= 0 && !argument.Contains(u"\"", CaseMode::Sensitive)) {
      const int32 sign = argument.Find(u"=", CaseMode::Sensitive);
      WideString quoted;
      if (sign > 0 && sign < space) {
        quoted = argument.Left(sign + 1);
        quoted.AppendChar(u'"');
        const WideString value = argument.DropFirst(sign + 1);
        quoted.AppendUnits(value.Chars(), value.Len());
        quoted.AppendChar(u'"');
      } else {
        quoted = WideString(u"\"");
        quoted.AppendUnits(argument.Chars(), argument.Len());
        quoted.AppendChar(u'"');
      }
      argument = std::move(quoted);
    }
    out.AppendUnits(argument.Chars(), argument.Len());
    if (i != argumentCount - 1) out.AppendChar(u' ');
  }
  if (prefix != nullptr) out = Joined(WideString(prefix), out);
  if (suffix != nullptr) out = Joined(out, WideString(suffix));
  return out;
}

}  // namespace keel

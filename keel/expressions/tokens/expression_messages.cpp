// Message texts: the source text of each message with its ordered arguments put in.
#include "keel/expressions/tokens/expression_messages.h"

namespace keel {

WideString ExpressionMessageText(const ExpressionMessage& message) {
  return WideString(message.source);
}

WideString ExpressionMessageText(const ExpressionMessage& message, const WideString* args,
                                 int32 argCount) {
  WideString text;
  for (const char16* p = message.source; *p != 0; ++p) {
    if (p[0] == u'{' && p[1] >= u'0' && p[1] <= u'9' && p[2] == u'}') {
      const int32 index = p[1] - u'0';
      if (index < argCount) text.AppendUnits(args[index].Chars(), args[index].Len());
      p += 2;
      continue;
    }
    text.AppendChar(*p);
  }
  return text;
}

}  // namespace keel

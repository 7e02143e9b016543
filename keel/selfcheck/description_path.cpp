#include "keel/selfcheck/description_path.h"

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/selfcheck/self_test_case.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

WideString Join(const GrowableArray<WideString>& descriptions, const char16* joinFormat,
                const char16* whiteSpaceSeparator) {
  WideString path;
  for (const WideString& description : descriptions) {
    if (description.IsEmpty()) continue;
    if (path.IsEmpty()) {
      path = description;
    } else if (!IsWhiteSpace(path.Chars()[path.Len() - 1]) && !IsWhiteSpace(description.Chars()[0])) {
      path = StringFormat(joinFormat, path, description);
    } else {
      const WideString separator(whiteSpaceSeparator);
      path.AppendUnits(separator.Chars(), separator.Len());
      path.AppendUnits(description.Chars(), description.Len());
    }
  }
  return path;
}

}  // namespace

WideString JoinDisplayPath(const GrowableArray<WideString>& descriptions) {
  return Join(descriptions, kDisplayJoinFormat, kDisplayJoinSeparator);
}

WideString JoinTestName(const GrowableArray<WideString>& descriptions) {
  return Join(descriptions, kTestNameJoinFormat, u"");
}

WideString TestNameForDescriptions(const GrowableArray<WideString>& descriptions) {
  const int32 n = descriptions.Count();
  if (n > 0) {
    const WideString& last = descriptions[n - 1];
    const int32 length = last.Len();
    if (length > 0 && last.Chars()[length - 1] == u']') {
      const WideString head = last.Left(length - 1);
      const int32 open = head.Find(u"[", CaseMode::Sensitive, ScanDirection::Backward);
      if (open >= 0 && open + 1 < head.Len()) return head.DropFirst(open + 1);
    }
  }
  return JoinTestName(descriptions);
}

void PushDescription(GrowableArray<WideString>& stack, const WideString& description) {
  stack.Add(description);
}

void PopDescription(GrowableArray<WideString>& stack) {
  KEEL_CHECK_MSG(stack.Count() > 0, "popping a description of an empty stack");
  stack.RemoveAt(stack.Count() - 1, 1, true);
}

}  // namespace keel

// Console input: one typed line that shows, sets or explains a console variable or runs a
// console command.
#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/diagnostics/console/console_registry.h"

namespace keel {
namespace {

constexpr char16 kHelpSuffix = u'?';
constexpr const char16* kHelpSuffixText = u"?";

constexpr const char16* kCommandHelpFormat = u"%s: %s";
constexpr const char16* kEqualsHintLine =
    u"No '=' is needed: \"<name> <value>\" sets a console variable.";
// The order of the placeholders must match the arguments at the call, and the input tests compare
// the finished answers word for word.
constexpr const char16* kReadOnlyFormat = u"%s is read-only; it stays %s.";
constexpr const char16* kUnreadableFormat = u"%s takes %s, not \"%s\"; it stays %s.";
constexpr const char16* kValueSetFormat = u"%s = %s";
constexpr const char16* kValueSetAtNextStartFormat =
    u"%s = %s (read when its service starts: the new value takes effect at the next start)";
constexpr const char16* kVariableHelpFormat = u"%s%s: %s";
constexpr const char16* kReadOnlyMarker = u" (read-only)";
constexpr const char16* kCurrentValueFormat = u"%s = %s (last set by %s)";

// The first word of the line; *rest is left at the unit after it.
WideString ReadFirstWord(const char16* input, const char16** rest) {
  while (*input != 0 && IsWhiteSpace(*input)) ++input;
  const char16* start = input;
  while (*input != 0 && !IsWhiteSpace(*input)) ++input;
  *rest = input;
  // A blank line gives an empty word, with *rest at the terminating zero.
  return WideString(start, static_cast<int32>(input - start));
}

bool IsBlank(const char16* text) {
  while (*text != 0 && IsWhiteSpace(*text)) ++text;
  return *text == 0;
}

bool IsHelpSuffix(const WideString& text) {
  return WideString::Equals(text, WideString(kHelpSuffixText), true);
}

// Takes off one surrounding pair. The length test keeps a single quote mark from counting as both
// ends; "two words" in quotes is 11 units, and Mid keeps the 9 between them.
void StripQuotes(WideString& value) {
  if (value.Len() >= 2 && value.Chars()[0] == u'"' && value.Chars()[value.Len() - 1] == u'"') {
    value = value.Mid(1, value.Len() - 2);
  }
}

void PrintCurrentValue(LogDevice& output, const WideString& name, ConsoleVariable& variable) {
  output.Printf(kCurrentValueFormat, name.Chars(), variable.GetString().Chars(),
                GetSetterPriorityLabel(variable.GetFlags()));
}

void PrintVariableHelp(LogDevice& output, const WideString& name, ConsoleVariable& variable) {
  const bool readOnly = variable.HasFlags(ConsoleFlags::ReadOnly);
  output.Printf(kVariableHelpFormat, name.Chars(), readOnly ? kReadOnlyMarker : u"",
                variable.GetHelp());
}

}  // namespace

CallbackList<void(const WideString&)>& ConsoleLineRunCallbacks() {
  // Allocated once and never deleted, so the list can still be used while other statics are being
  // destroyed.
  static auto* list = new CallbackList<void(const WideString&)>();
  return *list;
}

// Answers false when the line names nothing registered or when the command's Execute does. Help, a
// shown value and a refused set all answer true, because the line was dealt with here.
bool ConsoleRegistry::ProcessConsoleInput(const char16* input, LogDevice& output, void* context) {
  KEEL_CHECK_MSG(input != nullptr, "console input without a line");
  // Runs before any parsing, so listeners also get blank lines and unknown names, exactly as
  // typed.
  ConsoleLineRunCallbacks().Broadcast(WideString(input));
  const char16* rest = nullptr;
  WideString word = ReadFirstWord(input, &rest);
  if (word.IsEmpty()) return false;
  const bool helpAsked = word.Chars()[word.Len() - 1] == kHelpSuffix;
  if (helpAsked) word.DropLastInPlace(1);
  // A lone "?" is empty once its suffix is dropped, and names nothing.
  if (word.IsEmpty()) return false;

  ConsoleObject* object = FindObject(word.Chars());
  // An unregistered object can still be found by name, so its flag has to be tested as well.
  if (object == nullptr || object->HasFlags(ConsoleFlags::Unregistered)) return false;
  // Answers use the registered spelling: typing input.SPEED prints Input.Speed.
  const WideString name = FindObjectName(object);

  if (ConsoleCommand* command = object->AsCommand()) {
    ConsoleArguments args;
    WideString(rest).SplitToArrayDefaultDelimiters(args, nullptr, true);
    // A "?" asks for help only as the sole argument; beside other words it is passed to the
    // command.
    if (helpAsked || (args.Count() == 1 && IsHelpSuffix(args[0]))) {
      output.Printf(kCommandHelpFormat, name.Chars(), command->GetHelp());
      return true;
    }
    return command->Execute(args, context, output);
  }

  ConsoleVariable* variable = object->AsVariable();
  if (variable == nullptr) return true;
  // Trailing blanks after the name show the value, like the bare name: they set nothing.
  if (IsBlank(rest)) {
    if (helpAsked) PrintVariableHelp(output, name, *variable);
    PrintCurrentValue(output, name, *variable);
    return true;
  }
  WideString value = WideString(rest).TrimMoved();
  StripQuotes(value);
  if (!value.IsEmpty() && value.Chars()[0] == u'=') {
    output.PrintLine(kEqualsHintLine);
    // "= third" becomes " third" and then "third"; the second trim removes the blank that followed
    // the sign.
    value = value.DropFirst(1).TrimMoved();
  }
  // With the suffix on the name, a value is ignored: "Input.Speed? 4" explains the variable and
  // leaves it at 5.
  if (helpAsked || IsHelpSuffix(value)) {
    PrintVariableHelp(output, name, *variable);
    PrintCurrentValue(output, name, *variable);
    return true;
  }
  // A set that is refused answers at error level: whoever runs the line learns it failed.
  if (variable->HasFlags(ConsoleFlags::ReadOnly)) {
    output.PrintFormatted(nullptr, kLogLevelError, kReadOnlyFormat, name.Chars(),
                          variable->GetString().Chars());
    return true;
  }
  // Tested before Set, so that text such as "12abc" gets this one answer and the variable logs no
  // warning of its own.
  if (!variable->ReadsAsValue(value.Chars())) {
    // The description depends on the typed text: "abc" is told "a whole number", while
    // 99999999999999 is told the range too.
    output.PrintFormatted(nullptr, kLogLevelError, kUnreadableFormat, name.Chars(),
                          variable->DescribeValuesFor(value.Chars()).Chars(), value.Chars(),
                          variable->GetString().Chars());
    return true;
  }
  // The priority is stored with the value, so a later set from a lower one, such as a variable
  // file, does not undo it.
  variable->Set(value.Chars(), SetterFlags(SetterPriority::ConsoleInput));
  if (variable->HasFlags(ConsoleFlags::ReadAtServiceStart)) {
    output.Printf(kValueSetAtNextStartFormat, name.Chars(), variable->GetString().Chars());
  } else {
    // The value is read back from the variable, so the answer shows what it now holds and not the
    // typed text.
    output.Printf(kValueSetFormat, name.Chars(), variable->GetString().Chars());
  }
  // Only a line that got as far as Set comes here; help and refusals return earlier and leave the
  // sinks alone.
  NotifyChangeSinks();
  return true;
}

}  // namespace keel

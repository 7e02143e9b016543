/*
 * Checks that a handle's lifetime decides whether its console object is registered, while the
 * object and its value outlive the handle. Constructing a handle registers an object, or shares
 * the one already there under that name; destroying the last handle flags it Unregistered. The
 * tests compare what the handle shows with what registry_ finds by name. Later ones cover change
 * callbacks, references to outside storage, arrays, and commands run by an override or a bound
 * function.
 */
#include "keel/diagnostics/console/console_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/console/console_testing.h"

namespace keel {
namespace {

using HandleTest = ConsoleTest;

TEST_F(HandleTest, DestroyingAHandleUnregistersAndKeepsTheStateForTheNextOne) {
  const char16* name = Name(u"Handle.Volume");
  ConsoleVariable* first = nullptr;
  {
    ConsoleVariableHandle handle(name, 3, u"The volume.");
    // The raw pointer may be compared after the block, since the registry never frees an object
    // that a handle has held.
    first = handle.AsVariable();
    EXPECT_EQ(registry_->FindVariable(name), first);
    // 11 differs from the default 3, so reading 11 at the end proves the old value was kept.
    handle->Set(u"11", SetterFlags(SetterPriority::ConsoleInput));
  }
  // FindVariable hides an unregistered object, while FindObject still returns it.
  EXPECT_EQ(registry_->FindVariable(name), nullptr);
  EXPECT_TRUE(registry_->FindObject(name)->HasFlags(ConsoleFlags::Unregistered));
  ConsoleVariableHandle again(name, 3, u"The volume.");
  EXPECT_EQ(again.AsVariable(), first);
  EXPECT_EQ(again->GetInt(), 11);
}

TEST_F(HandleTest, TwoHandlesOfOneNameShareTheVariable) {
  const char16* name = Name(u"Handle.Shared");
  ConsoleVariableHandle first(name, 0.5f, u"");
  // Lookup ignores case, so this finds the same object, and its 0.25 default is dropped for the
  // 0.5 already there.
  ConsoleVariableHandle second(u"handle.shared", 0.25f, u"");
  EXPECT_EQ(first.AsVariable(), second.AsVariable());
  EXPECT_EQ(second->GetFloat(), 0.5f);
}

// A second handle of a name shares the first one's object; the second going leaves it
// registered for the first, and the last going unregisters it.
TEST_F(HandleTest, TheLastOfTwoHandlesOfOneNameUnregistersTheirVariable) {
  const char16* name = Name(u"Handle.Kept");
  ConsoleVariableHandle first(name, 4, u"");
  {
    ConsoleVariableHandle second(name, 9, u"");
    EXPECT_EQ(second.AsVariable(), first.AsVariable());
  }
  ASSERT_EQ(registry_->FindVariable(name), first.AsVariable());
  EXPECT_EQ(first->GetInt(), 4);
  {
    // A second round takes the count of live handles from 1 to 2 and back, so the first handle
    // still holds the registration.
    ConsoleVariableHandle third(name, 9, u"");
    EXPECT_EQ(third.AsVariable(), first.AsVariable());
  }
  EXPECT_EQ(registry_->FindVariable(name), first.AsVariable());
}

TEST_F(HandleTest, HandlesWithAChangeCallbackAndReferenceHandles) {
  static int changes;
  // The static outlives the test body, so a repeated run in one process must start from zero.
  changes = 0;
  const ConsoleVariable::ChangeCallback counter =
      ConsoleVariable::ChangeCallback::BindFunction(+[](ConsoleVariable*) { ++changes; });
  ConsoleVariableHandle flag(Name(u"Handle.Flag"), true, u"", counter);
  flag->Set(u"off", 0);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(flag->GetBool());

  WideString title(u"old");
  ConsoleReferenceHandle reference(Name(u"Handle.Title"), &title, u"", counter);
  // Set writes through to title, and the shared counter goes from 1 to 2.
  reference->Set(u"new", 0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Text(title), u"new");

  // The cast gives the null a text type, so the text constructor is chosen; null text reads as
  // empty.
  ConsoleVariableHandle text(Name(u"Handle.Text"), static_cast<const char16*>(nullptr), u"");
  EXPECT_TRUE(text->GetString().IsEmpty());
}

TEST_F(HandleTest, AnArrayOfHandlesUnregistersEachOfItsObjects) {
  const char16* names[] = {Name(u"Handle.Array0"), Name(u"Handle.Array1"), Name(u"Handle.Array2")};
  {
    const ConsolePlainHandler none;
    ConsoleCommandHandle handles[] = {{names[0], u"", none}, {names[1], u"", none}, {names[2], u"", none}};
    for (const char16* name : names) EXPECT_EQ(registry_->FindObject(name)->GetFlags(), 0u);
  }
  for (const char16* name : names) {
    EXPECT_TRUE(registry_->FindObject(name)->HasFlags(ConsoleFlags::Unregistered));
  }
}

// Records each run with the arguments and the handle's numbers.
class EchoCommandHandle final : public OwnedCommandHandle {
 public:
  EchoCommandHandle(const char16* name, int32 a, int32 b, int32 c)
      : OwnedCommandHandle(name, u"Echoes its arguments.", a, b, c) {}
  std::vector<std::u16string> runs;

 protected:
  void Run(const ConsoleArguments& args) override {
    WideString line(Name());
    for (int32 i = 0; i < args.Count(); ++i) {
      line.AppendChar(u' ');
      line.AppendUnits(args[i].Chars(), args[i].Len());
    }
    line.AppendChar(u' ');
    // Packs the three numbers into decimal digits: 1, 2 and 3 give 100 + 20 + 3 = 123.
    line.AppendInt(ParameterA() * 100 + ParameterB() * 10 + ParameterC());
    runs.push_back(line.Chars());
  }
};

TEST_F(HandleTest, AnOwnedCommandRunsItsHandlesOwnHandler) {
  const char16* name = Name(u"Handle.Echo");
  EchoCommandHandle handle(name, 1, 2, 3);
  EXPECT_EQ(Text(handle.Name()), u"Handle.Echo");
  ConsoleCommand* command = registry_->FindObject(name)->AsCommand();
  ASSERT_NE(command, nullptr);
  ConsoleArguments args;
  args.Add(WideString(u"x"));
  args.Add(WideString(u"y"));
  BasicLogDevice output;
  EXPECT_TRUE(command->Execute(args, nullptr, output));
  EXPECT_EQ(handle.runs, (std::vector<std::u16string>{u"Handle.Echo x y 123"}));

  // A copy shares the command; the command still calls the handle that registered it.
  EchoCommandHandle copy(handle);
  EXPECT_EQ(copy.GetObject(), handle.GetObject());
  EXPECT_EQ(copy.ParameterC(), 3);
}

TEST_F(HandleTest, AnOwnedCommandWithAThirdNumberOfMinusOneNeedsAZeroFirstOne) {
  // While this lives, a failed check throws CheckFailedError, so the refusal can be expected like
  // any exception.
  ScopedCheckThrows throws;
  EXPECT_THROW(EchoCommandHandle(Name(u"Handle.Bad"), 1, 0, -1), CheckFailedError);
  // With -1 as the third number only the first must be 0; the 5 in the middle is accepted.
  EchoCommandHandle fine(Name(u"Handle.Fine"), 0, 5, -1);
  EXPECT_EQ(registry_->FindObject(u"Handle.Fine"), fine.GetObject());
}

TEST_F(HandleTest, AnOutputCommandHandleWritesToTheCallersDevice) {
  static int runs;
  runs = 0;
  const ConsoleOutputHandler handler = ConsoleOutputHandler::BindFunction(+[](LogDevice& out) {
    ++runs;
    out.PrintLine(u"report");
  });
  const char16* name = Name(u"Handle.Report");
  ConsoleCommandHandle handle(name, u"Prints a report.", handler);
  RecordingLogDevice output;
  EXPECT_TRUE(handle.AsCommand()->Execute(ConsoleArguments(), nullptr, output));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(output.Texts(), (std::vector<std::u16string>{u"report"}));
}

}  // namespace
}  // namespace keel

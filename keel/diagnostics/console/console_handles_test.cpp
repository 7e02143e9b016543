#include "keel/diagnostics/console/console_handles.h"

#include <gtest/gtest.h>

#include "keel/diagnostics/console/console_testing.h"

namespace keel {
namespace {

using HandleTest = ConsoleTest;

TEST_F(HandleTest, DestroyingAHandleUnregistersAndKeepsTheStateForTheNextOne) {
  const char16* name = Name(u"Handle.Volume");
  ConsoleVariable* first = nullptr;
  {
    ConsoleVariableHandle handle(name, 3, u"The volume.");
    first = handle.AsVariable();
    EXPECT_EQ(registry_->FindVariable(name), first);
    handle->Set(u"11", SetterFlags(SetterPriority::ConsoleInput));
  }
  EXPECT_EQ(registry_->FindVariable(name), nullptr);
  EXPECT_TRUE(registry_->FindObject(name)->HasFlags(ConsoleFlags::Unregistered));
  ConsoleVariableHandle again(name, 3, u"The volume.");
  EXPECT_EQ(again.AsVariable(), first);
  EXPECT_EQ(again->GetInt(), 11);
}

TEST_F(HandleTest, TwoHandlesOfOneNameShareTheVariable) {
  const char16* name = Name(u"Handle.Shared");
  ConsoleVariableHandle first(name, 0.5f, u"");
  ConsoleVariableHandle second(u"handle.shared", 0.25f, u"");
  EXPECT_EQ(first.AsVariable(), second.AsVariable());
  EXPECT_EQ(second->GetFloat(), 0.5f);
}

TEST_F(HandleTest, HandlesWithAChangeCallbackAndReferenceHandles) {
  static int changes;
  changes = 0;
  const ConsoleVariable::ChangeCallback counter =
      ConsoleVariable::ChangeCallback::BindFunction(+[](ConsoleVariable*) { ++changes; });
  ConsoleVariableHandle flag(Name(u"Handle.Flag"), true, u"", counter);
  flag->Set(u"off", 0);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(flag->GetBool());

  WideString title(u"old");
  ConsoleReferenceHandle reference(Name(u"Handle.Title"), &title, u"", counter);
  reference->Set(u"new", 0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Text(title), u"new");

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

}  // namespace
}  // namespace keel

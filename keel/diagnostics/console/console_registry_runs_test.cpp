// A run of the registry (BeginRun to EndRun): what the run did is taken back, what was there
// before comes back as it was, and objects held by handles are never freed.
#include <gtest/gtest.h>

#include <string>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_testing.h"

namespace keel {
namespace {

constexpr uint32 kInput = SetterFlags(SetterPriority::ConsoleInput);

int g_changes = 0;
void CountChange(ConsoleVariable*) { ++g_changes; }

class ConsoleRunTest : public ConsoleTest {
 protected:
  void TearDown() override {
    registry_->EndRun();
    ConsoleTest::TearDown();
  }
};

TEST_F(ConsoleRunTest, TheRunsSetsOfEveryKindAreTakenBackAndCallbacksFollow) {
  int32 intTarget = 4;
  float floatTarget = 0.25f;
  bool boolTarget = true;
  WideString textTarget(u"before");
  uint8 offMask[1] = {0};
  uint8 onMask[1] = {0x4};
  ConsoleVariable* owned[] = {
      registry_->RegisterIntVariable(Name(u"Test.RunInt"), 1, u"int help", 0),
      registry_->RegisterFloatVariable(Name(u"Test.RunFloat"), 0.1f, u"", ConsoleFlags::HandlerPropagated),
      registry_->RegisterBoolVariable(Name(u"Test.RunBool"), false, u"", 0),
      registry_->RegisterStringVariable(Name(u"Test.RunText"), u"text", u"", 0),
      registry_->RegisterIntReference(Name(u"Test.RunIntRef"), &intTarget, u"", 0),
      registry_->RegisterFloatReference(Name(u"Test.RunFloatRef"), &floatTarget, u"", 0),
      registry_->RegisterBoolReference(Name(u"Test.RunBoolRef"), &boolTarget, u"", 0),
      registry_->RegisterStringReference(Name(u"Test.RunTextRef"), &textTarget, u"", 0),
      registry_->RegisterMaskBitVariable(Name(u"Test.RunMaskBit"), u"bit", 2, offMask, onMask, u"", 0),
  };
  // A set before the run is what the run's end returns to.
  owned[0]->Set(u"2", SetterFlags(SetterPriority::MainConfigFile));
  std::u16string before[std::size(owned)];
  uint32 flagsBefore[std::size(owned)];
  for (size_t i = 0; i < std::size(owned); ++i) {
    owned[i]->AddChangeCallback(ConsoleVariable::ChangeCallback::BindFunction(&CountChange));
    before[i] = Text(owned[i]->GetString());
    flagsBefore[i] = owned[i]->GetFlags();
  }

  registry_->BeginRun();
  for (ConsoleVariable* variable : owned) variable->Set(u"0", kInput);
  // Code of the run writes a reference's storage without the console.
  intTarget = 77;
  // A duplicate registration gives the kept variable its own help and flags.
  registry_->RegisterIntVariable(u"Test.RunInt", 9, u"other help", ConsoleFlags::ReadOnly);
  g_changes = 0;
  registry_->EndRun();

  for (size_t i = 0; i < std::size(owned); ++i) {
    EXPECT_EQ(Text(owned[i]->GetString()), before[i]) << i;
    EXPECT_EQ(owned[i]->GetFlags(), flagsBefore[i]) << i;
  }
  EXPECT_EQ(std::u16string(owned[0]->GetHelp()), u"int help");
  EXPECT_EQ(intTarget, 4);
  EXPECT_EQ(floatTarget, 0.25f);
  EXPECT_TRUE(boolTarget);
  EXPECT_EQ(Text(textTarget), u"before");
  EXPECT_EQ(offMask[0], 0);
  EXPECT_EQ(onMask[0], 0x4);
  // Every variable whose value went back told its callbacks; the bool, which the run's set
  // left false, did not.
  EXPECT_EQ(g_changes, static_cast<int>(std::size(owned)) - 1);
}

TEST_F(ConsoleRunTest, TheRunsObjectsGoExceptThoseOfHandles) {
  registry_->BeginRun();
  ConsoleVariable* plain = registry_->RegisterIntVariable(Name(u"Test.RunPlain"), 1, u"", 0);
  plain->Set(u"5", kInput);
  // What configuration makes for a name no code registered.
  registry_->RegisterStringVariable(Name(u"Test.RunPlaceholder"), u"1", u"",
                                    ConsoleFlags::CreatedFromConfig | ConsoleFlags::Unregistered);
  ConsoleVariableHandle handle(Name(u"Test.RunHandle"), 3, u"");
  handle->Set(u"8", kInput);
  registry_->EndRun();

  EXPECT_FALSE(registry_->IsNameRegistered(u"Test.RunPlain"));
  EXPECT_FALSE(registry_->IsNameRegistered(u"Test.RunPlaceholder"));
  // The handle's object stays, with the value it was registered with.
  EXPECT_EQ(registry_->FindVariable(u"Test.RunHandle"), handle.AsVariable());
  EXPECT_EQ(handle->GetInt(), 3);
  EXPECT_EQ(handle->GetSetterPriority(), 0u);

  // From then on it is an object of before the run, which the next run's end keeps.
  registry_->BeginRun();
  handle->Set(u"9", kInput);
  registry_->EndRun();
  EXPECT_EQ(registry_->FindVariable(u"Test.RunHandle"), handle.AsVariable());
  EXPECT_EQ(handle->GetInt(), 3);
}

TEST_F(ConsoleRunTest, ObjectsTheRunReplacedOrRemovedComeBack) {
  const char16* command = Name(u"Test.RunCommand");
  const char16* removed = Name(u"Test.RunRemoved");
  const char16* reloaded = Name(u"Test.RunReloaded");
  ConsoleCommandHandle commandHandle(command, u"the first", ConsolePlainHandler());
  ConsoleVariableHandle removedHandle(removed, 1, u"");
  ConsoleVariableHandle reloadedHandle(reloaded, 2, u"");

  registry_->BeginRun();
  registry_->RegisterCommandWithoutCallback(command, u"the run's", 0);
  registry_->UnregisterByName(removed, false);
  registry_->RegisterIntVariable(removed, 10, u"", 0);
  registry_->SetReloadMode(true);
  registry_->RegisterIntVariable(reloaded, 20, u"", 0);
  EXPECT_NE(registry_->FindObject(command), commandHandle.GetObject());
  EXPECT_NE(registry_->FindObject(reloaded), reloadedHandle.GetObject());
  registry_->EndRun();

  EXPECT_FALSE(registry_->IsReloadMode());
  EXPECT_EQ(registry_->FindObject(command), commandHandle.GetObject());
  EXPECT_EQ(std::u16string(commandHandle.GetObject()->GetHelp()), u"the first");
  EXPECT_EQ(registry_->FindVariable(removed), removedHandle.AsVariable());
  EXPECT_EQ(removedHandle->GetInt(), 1);
  EXPECT_EQ(registry_->FindVariable(reloaded), reloadedHandle.AsVariable());
  EXPECT_EQ(reloadedHandle->GetInt(), 2);
}

TEST_F(ConsoleRunTest, AHandleDestroyedInTheRunLeavesItsObjectUnregistered) {
  ConsoleVariable* object = nullptr;
  {
    ConsoleVariableHandle loaded(Name(u"Test.RunUnloaded"), 6, u"");
    object = loaded.AsVariable();
    registry_->BeginRun();
    loaded->Set(u"60", kInput);
  }
  registry_->EndRun();
  EXPECT_EQ(registry_->FindObject(u"Test.RunUnloaded"), object);
  EXPECT_EQ(registry_->FindVariable(u"Test.RunUnloaded"), nullptr);
  EXPECT_EQ(object->GetInt(), 6);
}

// A change callback the run added to a variable of before the run belongs to the run: its
// owner may be gone by the stop, so it is taken off before the value goes back, and later sets
// do not call it. The variable's own callback stays and follows the value back.
TEST_F(ConsoleRunTest, CallbacksTheRunAddedGoBeforeTheValueGoesBack) {
  int loadedCalls = 0;
  ConsoleVariableHandle loaded(Name(u"Test.RunCallbacks"), 1, u"",
                               ConsoleVariable::ChangeCallback::BindLambda(
                                   [&loadedCalls](ConsoleVariable*) { ++loadedCalls; }));
  registry_->BeginRun();
  int runCalls = 0;
  loaded->AddChangeCallback(
      ConsoleVariable::ChangeCallback::BindLambda([&runCalls](ConsoleVariable*) { ++runCalls; }));
  // A variable the run registers, held by a handle, keeps the callback it was made with.
  int heldCalls = 0;
  ConsoleVariableHandle held(Name(u"Test.RunHeldCallbacks"), 1, u"",
                             ConsoleVariable::ChangeCallback::BindLambda(
                                 [&heldCalls](ConsoleVariable*) { ++heldCalls; }));
  loaded->Set(u"2", kInput);
  EXPECT_EQ(runCalls, 1);
  EXPECT_EQ(loadedCalls, 1);
  registry_->EndRun();
  EXPECT_EQ(loaded->GetInt(), 1);
  EXPECT_EQ(runCalls, 1) << "the run's callback is gone before the value goes back";
  EXPECT_EQ(loadedCalls, 2);
  loaded->Set(u"3", kInput);
  EXPECT_EQ(runCalls, 1);
  EXPECT_EQ(loadedCalls, 3);
  held->Set(u"4", kInput);
  EXPECT_EQ(heldCalls, 1);
}

// A reference's storage need outlive only its handle: once the handle is gone the storage may
// be another's, and neither end of a run reads or writes it. The storage here stays, so that
// a write shows.
TEST_F(ConsoleRunTest, AReferenceWhoseHandleIsGoneKeepsItsStorageUntouched) {
  int32 number = 5;
  WideString text(u"kept");
  {
    ConsoleReferenceHandle numberHandle(Name(u"Test.RunGoneNumber"), &number, u"");
    ConsoleReferenceHandle textHandle(Name(u"Test.RunGoneText"), &text, u"");
    registry_->BeginRun();
    numberHandle->Set(u"6", kInput);
    textHandle->Set(u"changed", kInput);
  }
  number = 77;
  text = u"another's";
  registry_->EndRun();
  EXPECT_EQ(number, 77);
  EXPECT_EQ(Text(text), u"another's");

  // A run that begins after the handle went keeps nothing of the storage to put back.
  registry_->BeginRun();
  number = 78;
  text = u"yet another's";
  registry_->EndRun();
  EXPECT_EQ(number, 78);
  EXPECT_EQ(Text(text), u"yet another's");
}

TEST_F(ConsoleRunTest, TheRegistrysOwnStateGoesBackAndARunIsOneAtATime) {
  const int32 missed = registry_->GetMissedLookupCount();
  registry_->BeginRun();
  {
    ScopedCheckThrows checks;
    EXPECT_THROW(registry_->BeginRun(), CheckFailedError);
  }
  registry_->SetReloadMode(true);
  registry_->FindObjectCounted(u"Test.RunNothing", true);
  EXPECT_EQ(registry_->GetMissedLookupCount(), missed + 1);
  registry_->EndRun();
  EXPECT_FALSE(registry_->IsReloadMode());
  EXPECT_EQ(registry_->GetMissedLookupCount(), missed);
  EXPECT_FALSE(registry_->IsRunUnderWay());
  registry_->EndRun();  // none under way: nothing
}

}  // namespace
}  // namespace keel

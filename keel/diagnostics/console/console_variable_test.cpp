/*
 * Exercises console variables through the registry: each test registers variables under names the
 * fixture unregisters at the end, sets them from text, and compares the getters, the caller's
 * storage or the recorded log lines with what is expected. Rows of a table often share a variable,
 * so value and priority carry over from one row to the next unless the loop registers afresh. log_
 * is cleared just before a set whose messages matter. The threading tests read or set from a
 * joined worker, and HoldingPropagator delays a write to show the two copies of a value apart.
 */
#include "keel/diagnostics/console/console_variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_testing.h"
#include "keel/strings/number_text.h"

namespace keel {
namespace {

using VariableTest = ConsoleTest;

// Sets 10 with the first priority and 20 with the second; the value that remains shows which one
// won, and the stored priority must belong to that same setter.
TEST_F(VariableTest, SetterPrioritiesRefuseLowerOnesWithTheirMessageLevel) {
  struct Case {
    SetterPriority first;
    SetterPriority second;
    bool accepted;
    LogLevel refusalLevel;
  };
  // The rows follow the branches of RefusalLevel: the first two are quiet because of the setter
  // that holds the value, the Priority5 and GroupPreset pair gives Log, and the next two fall
  // through to a warning. The 0 in accepted rows is not compared, as such a set must log nothing.
  const Case cases[] = {
      {SetterPriority::ConsoleVariableFile, SetterPriority::MainConfigFile, false, kLogLevelVerbose},
      {SetterPriority::MainConfigFile, SetterPriority::GroupPreset, false, kLogLevelVerbose},
      {SetterPriority::Priority5, SetterPriority::GroupPreset, false, kLogLevelLog},
      {SetterPriority::Priority3, SetterPriority::GroupPreset, false, kLogLevelWarning},
      {SetterPriority::ConsoleInput, SetterPriority::ConsoleVariableFile, false, kLogLevelWarning},
      {SetterPriority::ConsoleVariableFile, SetterPriority::ConsoleInput, true, 0},
      {SetterPriority::MainConfigFile, SetterPriority::MainConfigFile, true, 0},
  };
  const char16* name = Name(u"Test.Priorities");
  for (const Case& c : cases) {
    // Registered afresh for each row, because the stored priority would carry over: after the
    // first row's ConsoleVariableFile, the second row's opening set from MainConfigFile would be
    // refused.
    registry_->UnregisterByName(name, false);
    ConsoleVariable* variable = registry_->RegisterIntVariable(name, 0, u"", 0);
    variable->Set(u"10", SetterFlags(c.first));
    // Drops whatever came before, so that the line count below concerns the second set alone.
    log_.Clear();
    variable->Set(u"20", SetterFlags(c.second));
    EXPECT_EQ(variable->GetInt(), c.accepted ? 20 : 10);
    EXPECT_EQ(variable->GetSetterPriority(), uint32(c.accepted ? c.second : c.first));
    if (c.accepted) {
      EXPECT_TRUE(log_.Lines().empty());
    } else {
      ASSERT_EQ(log_.Lines().size(), 1u);
      EXPECT_EQ(log_.Lines()[0].level, c.refusalLevel);
      // The message names the variable, both setters and the value that stays.
      const std::u16string text = log_.Lines()[0].text;
      EXPECT_NE(text.find(name), std::u16string::npos) << int(c.first);
      EXPECT_NE(text.find(GetSetterPriorityLabel(SetterFlags(c.first))), std::u16string::npos);
      EXPECT_NE(text.find(GetSetterPriorityLabel(SetterFlags(c.second))), std::u16string::npos);
      EXPECT_NE(text.find(u"10"), std::u16string::npos);
    }
  }
  EXPECT_NE(std::u16string(GetSetterPriorityLabel(0x0A000000)),
            std::u16string(GetSetterPriorityLabel(SetterFlags(SetterPriority::ConsoleInput))));
}

// Each set carries priority 0 and leaves the stored one at 0, so row after row is accepted on the
// same four variables.
TEST_F(VariableTest, TextIsConvertedForEachKind) {
  ConsoleVariable* i = registry_->RegisterIntVariable(Name(u"Test.IntText"), 0, u"", 0);
  ConsoleVariable* f = registry_->RegisterFloatVariable(Name(u"Test.FloatText"), 0.0f, u"", 0);
  ConsoleVariable* b = registry_->RegisterBoolVariable(Name(u"Test.BoolText"), false, u"", 0);
  ConsoleVariable* s = registry_->RegisterStringVariable(Name(u"Test.StringText"), u"", u"", 0);
  struct Case {
    ConsoleVariable* variable;
    const char16* text;
    int32 asInt;
    const char16* asText;
  };
  // asInt is what GetInt makes of the value: -3.25 gives -3, and a text that is no number gives 0.
  // The float rows also look for a short text that still reads back exactly: 123456.7 needs seven
  // digits, as six would give 123457, and 16777216 needs eight.
  const Case cases[] = {
      {i, u"12", 12, u"12"},        {i, u" -7", -7, u"-7"},        {i, u"1.9", 1, u"1"},
      {i, u"2147483647", 2147483647, u"2147483647"},               {i, u"true", 1, u"1"},
      {f, u"0.5", 0, u"0.5"},       {f, u"1.2", 1, u"1.2"},        {f, u"0.1", 0, u"0.1"},
      {f, u"-3.25", -3, u"-3.25"},  {f, u"123456.7", 123456, u"123456.7"},
      {f, u"16777216", 16777216, u"16777216"},
      {f, u"2.5e-07", 0, u"2.5e-07"}, {f, u"off", 0, u"0"},        {f, u"0.5 ", 0, u"0.5"},
      {b, u"yes", 1, u"true"},      {b, u"OFF", 0, u"false"},      {b, u"2", 1, u"true"},
      {s, u"1.25", 1, u"1.25"},     {s, u"text", 0, u"text"},      {s, u"", 0, u""},
  };
  for (const Case& c : cases) {
    c.variable->Set(c.text, 0);
    EXPECT_EQ(c.variable->GetInt(), c.asInt) << Show(c.text);
    EXPECT_EQ(Text(c.variable->GetString()), c.asText) << Show(c.text);
  }
  // A text variable keeps its characters and converts them at each read, so "1.25" serves as a
  // float and as true, and the bool words are understood.
  s->Set(u"1.25", 0);
  EXPECT_EQ(s->GetFloat(), 1.25f);
  EXPECT_TRUE(s->GetBool());
  s->Set(u"no", 0);
  EXPECT_FALSE(s->GetBool());
  s->Set(u"on", 0);
  EXPECT_TRUE(s->GetBool());
  EXPECT_TRUE(i->IsInt() && f->IsFloat() && s->IsString());
  // A bool answers false to these three, which is how DescribeValues arrives at its last line for
  // it.
  EXPECT_FALSE(b->IsInt() || b->IsFloat() || b->IsString());
}

// A text that does not read whole as a value of the kind is refused by every number and bool
// kind: the value, its setter and the change callbacks stay as they were, and the warning names
// the variable, the text and the value that stays.
TEST_F(VariableTest, TextsThatAreNoValueOfTheKindAreRefused) {
  int32 intTarget = 4;
  float floatTarget = 0.25f;
  uint8 offMask[1] = {0};
  uint8 onMask[1] = {1};
  ConsoleVariable* kinds[] = {
      registry_->RegisterIntVariable(Name(u"Test.RefusedInt"), 3, u"", 0),
      registry_->RegisterFloatVariable(Name(u"Test.RefusedFloat"), 1.5f, u"", 0),
      registry_->RegisterBoolVariable(Name(u"Test.RefusedBool"), true, u"", 0),
      registry_->RegisterIntReference(Name(u"Test.RefusedIntRef"), &intTarget, u"", 0),
      registry_->RegisterFloatReference(Name(u"Test.RefusedFloatRef"), &floatTarget, u"", 0),
      registry_->RegisterMaskBitVariable(Name(u"Test.RefusedMaskBit"), u"Bit", 0, offMask, onMask,
                                         u"", 0),
  };
  int32 changes = 0;
  for (ConsoleVariable* variable : kinds) {
    ASSERT_NE(variable, nullptr);
    // Writes each variable's own value back to give it the priority MainConfigFile. The callback
    // is attached afterwards, so this accepted set is not counted in changes.
    variable->Set(variable->GetString().Chars(), SetterFlags(SetterPriority::MainConfigFile));
    variable->AddChangeCallback(
        ConsoleVariable::ChangeCallback::BindLambda([&changes](ConsoleVariable*) { ++changes; }));
  }
  // The texts fail in different ways: nothing to read in the empty and blank ones, letters left
  // over in 12abc and 0.5s, a comma after the 1, and a gap between sign and digit.
  for (const char16* text : {u"abc", u"12abc", u"1,5", u"", u"  ", u"0.5s", u"- 1"}) {
    for (ConsoleVariable* variable : kinds) {
      const std::u16string before = Text(variable->GetString());
      const std::u16string name = Text(registry_->FindObjectName(variable));
      SCOPED_TRACE(Show(text) + " for " + Show(name.c_str()));
      EXPECT_FALSE(variable->ReadsAsValue(text));
      log_.Clear();
      // ConsoleInput outranks the stored MainConfigFile, so the text alone can be the cause of the
      // refusal.
      variable->Set(text, SetterFlags(SetterPriority::ConsoleInput));
      EXPECT_EQ(Text(variable->GetString()), before);
      EXPECT_EQ(variable->GetSetterPriority(), uint32(SetterPriority::MainConfigFile));
      ASSERT_EQ(log_.Lines().size(), 1u);
      EXPECT_EQ(log_.Lines()[0].level, kLogLevelWarning);
      const std::u16string message = log_.Lines()[0].text;
      EXPECT_NE(message.find(name), std::u16string::npos) << Show(message.c_str());
      EXPECT_NE(message.find(u"\"" + std::u16string(text) + u"\""), std::u16string::npos);
      EXPECT_NE(message.find(u"it stays " + before), std::u16string::npos) << Show(message.c_str());
    }
  }
  // Seven texts on six variables make 42 refused sets, none of which may have run a callback.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(intTarget, 4);
  EXPECT_EQ(floatTarget, 0.25f);
  EXPECT_EQ(onMask[0], 1);
  // A text variable takes any text, and a null text is no value of a number.
  ConsoleVariable* text = registry_->RegisterStringVariable(Name(u"Test.AnyText"), u"", u"", 0);
  EXPECT_TRUE(text->ReadsAsValue(u"abc"));
  EXPECT_FALSE(kinds[0]->ReadsAsValue(nullptr));
  // What the message says each kind takes.
  EXPECT_EQ(std::u16string(kinds[0]->DescribeValues()), u"a whole number");
  EXPECT_EQ(std::u16string(kinds[1]->DescribeValues()), u"a number");
  EXPECT_EQ(std::u16string(kinds[2]->DescribeValues()), u"true, false or a number");
  EXPECT_EQ(std::u16string(text->DescribeValues()), u"a text");
}

// The float reader takes "nan", but no whole number or flag stands for it: the int and bool
// kinds refuse it as they refuse any other text that is no value of theirs.
TEST_F(VariableTest, NotANumberIsNoValueOfTheIntAndBoolKinds) {
  int32 intTarget = 4;
  uint8 offMask[1] = {0};
  uint8 onMask[1] = {1};
  // The float kinds are left out because they take "nan". The mask-bit variable reads through
  // ReadConsoleInt, which finds the number unequal to itself, tries the bool words and finds none.
  ConsoleVariable* kinds[] = {
      registry_->RegisterIntVariable(Name(u"Test.NanInt"), 3, u"", 0),
      registry_->RegisterBoolVariable(Name(u"Test.NanBool"), true, u"", 0),
      registry_->RegisterIntReference(Name(u"Test.NanIntRef"), &intTarget, u"", 0),
      registry_->RegisterMaskBitVariable(Name(u"Test.NanMaskBit"), u"Bit", 0, offMask, onMask, u"", 0),
  };
  for (const char16* text : {u"nan", u"NaN", u"-nan", u" nan "}) {
    for (ConsoleVariable* variable : kinds) {
      ASSERT_NE(variable, nullptr);
      SCOPED_TRACE(Show(text) + " for " + Show(Text(registry_->FindObjectName(variable)).c_str()));
      const std::u16string before = Text(variable->GetString());
      EXPECT_FALSE(variable->ReadsAsValue(text));
      variable->Set(text, SetterFlags(SetterPriority::ConsoleInput));
      EXPECT_EQ(Text(variable->GetString()), before);
    }
  }
  EXPECT_EQ(intTarget, 4);
  EXPECT_EQ(onMask[0], 1);
}

// A number beyond what the kind holds is refused, not saturated: past the int32 range for an
// int, past the float range for a float, and below 0 for a size or a count. The message says
// the range the variable takes.
TEST_F(VariableTest, NumbersBeyondTheKindAreRefusedWithTheRange) {
  int32 sizeTarget = 4;
  float timeTarget = 0.5f;
  ConsoleVariable* i = registry_->RegisterIntVariable(Name(u"Test.RangeInt"), 3, u"", 0);
  ConsoleVariable* f = registry_->RegisterFloatVariable(Name(u"Test.RangeFloat"), 1.5f, u"", 0);
  ConsoleVariable* b = registry_->RegisterBoolVariable(Name(u"Test.RangeBool"), false, u"", 0);
  ConsoleVariable* size = registry_->RegisterIntReference(Name(u"Test.RangeSize"), &sizeTarget, u"",
                                                          ConsoleFlags::NotNegative);
  ConsoleVariable* time = registry_->RegisterFloatReference(Name(u"Test.RangeTime"), &timeTarget,
                                                            u"", ConsoleFlags::NotNegative);
  // A null takes marks an accepted row, and asInt is compared only there. A fraction does not push
  // an int out of its range: 2147483647.9 is taken as 2147483647, and -0.5 as a size of 0. A time
  // keeps its fraction, so -0.25 is refused. A bool takes -1e300, which is past int32 but not 0,
  // and 3e38 fits a float although its GetInt saturates.
  const struct {
    ConsoleVariable* variable;
    const char16* text;
    const char16* takes;  // null: accepted
    int32 asInt;
  } cases[] = {
      {i, u"99999999999999", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"2147483648", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"-2147483649", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"99999999999999999999999", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"1e10", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"-3e9", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"inf", u"a whole number from -2147483648 to 2147483647", 0},
      {i, u"-2147483648", nullptr, -2147483647 - 1},
      {i, u"2147483647.9", nullptr, 2147483647},
      {i, u"-2147483648.9", nullptr, -2147483647 - 1},
      {f, u"1e39", u"a number from -3.40282e+38 to 3.40282e+38", 0},
      {f, u"-1e400", u"a number from -3.40282e+38 to 3.40282e+38", 0},
      {f, u"3e38", nullptr, 2147483647},
      {f, u"-inf", nullptr, -2147483647 - 1},
      {b, u"99999999999999", nullptr, 1},
      {b, u"-1e300", nullptr, 1},
      {size, u"-5", u"a whole number from 0 to 2147483647", 0},
      {size, u"-1e3", u"a whole number from 0 to 2147483647", 0},
      {size, u"5000000000", u"a whole number from 0 to 2147483647", 0},
      {size, u"0", nullptr, 0},
      {size, u"-0.5", nullptr, 0},
      {size, u"64", nullptr, 64},
      {time, u"-0.25", u"a number from 0 to 3.40282e+38", 0},
      {time, u"2.5", nullptr, 2},
  };
  for (const auto& c : cases) {
    const std::u16string name = Text(registry_->FindObjectName(c.variable));
    SCOPED_TRACE(Show(c.text) + " for " + Show(name.c_str()));
    // Taken anew for each row, since accepted rows change the value: size goes from 4 to 0 and
    // then to 64.
    const std::u16string before = Text(c.variable->GetString());
    EXPECT_EQ(c.variable->ReadsAsValue(c.text), c.takes == nullptr);
    log_.Clear();
    // The rows all set with the same priority, and an equal one passes, so the text alone decides.
    c.variable->Set(c.text, SetterFlags(SetterPriority::ConsoleInput));
    if (c.takes == nullptr) {
      EXPECT_EQ(c.variable->GetInt(), c.asInt);
      EXPECT_TRUE(log_.Lines().empty());
      continue;
    }
    EXPECT_EQ(Text(c.variable->GetString()), before);
    EXPECT_EQ(Text(c.variable->DescribeValuesFor(c.text)), c.takes);
    ASSERT_EQ(log_.Lines().size(), 1u);
    EXPECT_NE(log_.Lines()[0].text.find(u"it takes " + std::u16string(c.takes) + u"; it stays " +
                                        before),
              std::u16string::npos)
        << Show(log_.Lines()[0].text.c_str());
  }
  // The storage of the references saw only the accepted values.
  EXPECT_EQ(sizeTarget, 64);
  EXPECT_EQ(timeTarget, 2.5f);
  // A text that is no number at all keeps the plain description.
  EXPECT_EQ(Text(size->DescribeValuesFor(u"abc")), u"a whole number");
}

// What the number and bool kinds take: a whole number, a number in the C locale's syntax and
// the bool words, with white space around them.
TEST_F(VariableTest, NumbersAndBoolWordsAreTakenByEveryNumberKind) {
  ConsoleVariable* i = registry_->RegisterIntVariable(Name(u"Test.TakesInt"), 0, u"", 0);
  ConsoleVariable* f = registry_->RegisterFloatVariable(Name(u"Test.TakesFloat"), 0.0f, u"", 0);
  ConsoleVariable* b = registry_->RegisterBoolVariable(Name(u"Test.TakesBool"), true, u"", 0);
  // Each text goes to all three kinds. "0.5" is false as a bool although the float is not 0,
  // because ReadConsoleBool goes through the int reader, which truncates it. "0x10" stops the
  // decimal reader at the x and is then taken by the floating-point reader as 16.
  const struct {
    const char16* text;
    int32 asInt;
    float asFloat;
    bool asBool;
  } cases[] = {
      {u"42", 42, 42.0f, true},        {u" +8 ", 8, 8.0f, true},     {u"-2.75", -2, -2.75f, true},
      {u"0.5", 0, 0.5f, false},        {u"1e3", 1000, 1000.0f, true}, {u"0x10", 16, 16.0f, true},
      {u"True", 1, 1.0f, true},        {u"off", 0, 0.0f, false},     {u"NO", 0, 0.0f, false},
      {u"0", 0, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.text));
    for (ConsoleVariable* variable : {i, f, b}) EXPECT_TRUE(variable->ReadsAsValue(c.text));
    i->Set(c.text, 0);
    f->Set(c.text, 0);
    b->Set(c.text, 0);
    EXPECT_EQ(i->GetInt(), c.asInt);
    EXPECT_EQ(f->GetFloat(), c.asFloat);
    EXPECT_EQ(b->GetBool(), c.asBool);
  }
}

TEST_F(VariableTest, FloatsReadAsIntsSaturateAndNaNIsZero) {
  ConsoleVariable* f = registry_->RegisterFloatVariable(Name(u"Test.Saturation"), 0.0f, u"", 0);
  // 2147483520 is the largest float below 2 to the 31st and converts exactly; the next one up,
  // 2147483648, no longer fits and gives the highest int32. -2147483648 is itself the lowest
  // int32. Fractions are cut toward zero, so -2.7 gives -2.
  const struct {
    const char16* text;
    int32 asInt;
  } cases[] = {
      {u"1e20", std::numeric_limits<int32>::max()},  {u"-1e20", std::numeric_limits<int32>::min()},
      {u"inf", std::numeric_limits<int32>::max()},   {u"-inf", std::numeric_limits<int32>::min()},
      {u"nan", 0},                                   {u"2147483648", std::numeric_limits<int32>::max()},
      {u"-2147483648", std::numeric_limits<int32>::min()}, {u"2147483520", 2147483520},
      {u"-2.7", -2},                                 {u"2.7", 2},
  };
  for (const auto& c : cases) {
    f->Set(c.text, 0);
    EXPECT_EQ(f->GetInt(), c.asInt) << Show(c.text);
  }
  f->Set(u"nan", 0);
  // NaN is unequal to 0, so a bare comparison with 0 would read as true; false agrees with GetInt,
  // which gives 0.
  EXPECT_FALSE(f->GetBool());
  float target = 0.0f;
  ConsoleVariable* r = registry_->RegisterFloatReference(Name(u"Test.SaturatedReference"), &target, u"", 0);
  r->Set(u"-1e30", 0);
  EXPECT_EQ(r->GetInt(), std::numeric_limits<int32>::min());
}

TEST_F(VariableTest, ReferencesWriteTheTargetAndFloatReferencesShowItTrimmed) {
  int32 intTarget = 3;
  float floatTarget = 0.5f;
  bool boolTarget = true;
  WideString textTarget(u"start");
  ConsoleVariable* i = registry_->RegisterIntReference(Name(u"Test.IntRef"), &intTarget, u"", 0);
  ConsoleVariable* f = registry_->RegisterFloatReference(Name(u"Test.FloatRef"), &floatTarget, u"", 0);
  ConsoleVariable* b = registry_->RegisterBoolReference(Name(u"Test.BoolRef"), &boolTarget, u"", 0);
  ConsoleVariable* s = registry_->RegisterStringReference(Name(u"Test.TextRef"), &textTarget, u"", 0);
  EXPECT_EQ(i->GetInt(), 3);
  EXPECT_EQ(Text(f->GetString()), u"0.5");
  EXPECT_TRUE(b->GetBool());
  EXPECT_EQ(Text(s->GetString()), u"start");

  // Setting the variable writes the caller's own storage, and there is no second copy to bring up
  // to date, so the targets can be checked directly.
  i->Set(u"8", 0);
  f->Set(u"2", 0);
  b->Set(u"false", 0);
  s->Set(u"end", 0);
  EXPECT_EQ(intTarget, 8);
  EXPECT_EQ(floatTarget, 2.0f);
  // A float reference shows the whole number 2 as 2.0, unlike an owned float, which shows "off" as
  // a plain 0 in TextIsConvertedForEachKind.
  EXPECT_EQ(Text(f->GetString()), u"2.0");
  EXPECT_FALSE(boolTarget);
  EXPECT_EQ(Text(textTarget), u"end");
  EXPECT_EQ(Text(s->GetString()), u"end");
}

// Holds back what it is given, as a propagator that writes later would.
class HoldingPropagator final : public ConsoleValuePropagator {
 public:
  void Write(bool*, bool) override {}
  void Write(float*, float) override {}
  void Write(int32* target, int32 value) override {
    heldTarget = target;
    heldValue = value;
  }
  int32* heldTarget = nullptr;
  int32 heldValue = 0;
};

// Reading off the main thread is what selects the second copy. The join makes the result visible
// to the caller before it returns, and -1 is none of the values the calling test sets.
int32 ReadOnWorker(ConsoleVariable* variable) {
  int32 value = -1;
  std::thread([&] { value = variable->GetInt(); }).join();
  return value;
}

TEST_F(VariableTest, WorkersReadTheSecondCopyWhichThePropagatorWrites) {
  ConsoleVariable* direct = registry_->RegisterIntVariable(Name(u"Test.Direct"), 1, u"", 0);
  ConsoleVariable* propagated =
      registry_->RegisterIntVariable(Name(u"Test.Propagated"), 1, u"", ConsoleFlags::HandlerPropagated);
  HoldingPropagator propagator;
  registry_->SetPropagator(&propagator);
  direct->Set(u"2", 0);
  propagated->Set(u"3", 0);
  // Taken out before the checks, because ASSERT_NE below can leave the test early and the registry
  // would then keep a pointer to a local object that is gone.
  registry_->SetPropagator(nullptr);

  EXPECT_EQ(direct->GetInt(), 2);
  EXPECT_EQ(ReadOnWorker(direct), 2);
  EXPECT_EQ(propagated->GetInt(), 3);
  // The main thread already has 3 while the held write keeps the worker at 1; direct, which lacks
  // the flag, was stored at once.
  EXPECT_EQ(ReadOnWorker(propagated), 1);
  ASSERT_NE(propagator.heldTarget, nullptr);
  *propagator.heldTarget = propagator.heldValue;
  EXPECT_EQ(ReadOnWorker(propagated), 3);
}

TEST_F(VariableTest, SetsOffTheMainThreadAreCheckedErrors) {
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.OffMain"), 1, u"", 0);
  ScopedCheckThrows checks;
  bool threw = false;
  std::thread([&] {
    // Caught inside the worker, because an exception that leaves a thread's function ends the
    // process through std::terminate.
    try {
      variable->Set(u"2", 0);
    } catch (const CheckFailedError&) {
      threw = true;
    }
  }).join();
  EXPECT_TRUE(threw);
}

TEST_F(VariableTest, MaskBitDrivesOneBitInTwoMasks) {
  uint8 offMask[2] = {0, 0};
  // Byte 1 begins with all its bits set, so that clearing more than the driven bit would show in
  // the check after the loop.
  uint8 onMask[2] = {0, 0xff};
  // Index 9 is byte 9 / 8 = 1 and bit 9 % 8 = 1, hence the mask 0x02 and the shifts by 1 below.
  ConsoleVariable* bit = registry_->RegisterMaskBitVariable(Name(u"Test.MaskBit"), u"Flag", 9, offMask,
                                                            onMask, u"", 0);
  // Each row starts from the state the one before left: 0 sets the off bit, 1 clears it and sets
  // the on bit, and 2 and -1 clear both.
  const struct {
    const char16* text;
    uint8 off;
    uint8 on;
  } cases[] = {{u"0", 1, 0}, {u"1", 0, 1}, {u"2", 0, 0}, {u"-1", 0, 0}};
  for (const auto& c : cases) {
    bit->Set(c.text, 0);
    EXPECT_EQ((offMask[1] >> 1) & 1, c.off) << Show(c.text);
    EXPECT_EQ((onMask[1] >> 1) & 1, c.on) << Show(c.text);
    const int32 expected = c.on ? 1 : (c.off ? 0 : 2);
    EXPECT_EQ(bit->GetInt(), expected);
    EXPECT_EQ(Text(bit->GetString()), Text(NumberToText(expected)));
  }
  EXPECT_EQ(onMask[1] & ~0x02, 0xfd);  // the other bits are left alone
  EXPECT_EQ(offMask[0], 0);
}

TEST_F(VariableTest, ObjectFlagsNeedAPriority) {
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.FlagBits"), 1, u"", 0);
  {
    // The scope ends before the next set, so checks throw just for the one that must fail. An
    // object flag alone makes stored nonzero while its priority bits are 0, which
    // OnVariableChanged rejects.
    ScopedCheckThrows checks;
    EXPECT_THROW(variable->Set(u"2", ConsoleFlags::GroupControlled), CheckFailedError);
  }
  variable->Set(u"3", SetterFlags(SetterPriority::ConsoleVariableFile) | ConsoleFlags::GroupControlled);
  EXPECT_EQ(variable->GetSetterPriority(), 6u);
  EXPECT_TRUE(variable->HasFlags(ConsoleFlags::GroupControlled));
  EXPECT_EQ(variable->GetInt(), 3);
}

TEST_F(VariableTest, ChangeCallbacksRunLastAddedFirstOnEveryAcceptedSet) {
  // The callbacks are captureless lambdas turned into function pointers by the unary plus, so they
  // reach this test's vector through a static pointer, assigned anew on each run.
  static std::vector<int>* calls;
  std::vector<int> order;
  calls = &order;
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.Callbacks"), 1, u"", 0);
  variable->AddChangeCallback(ConsoleVariable::ChangeCallback::BindFunction(+[](ConsoleVariable*) { calls->push_back(1); }));
  variable->AddChangeCallback(ConsoleVariable::ChangeCallback::BindFunction(+[](ConsoleVariable*) { calls->push_back(2); }));
  EXPECT_TRUE(order.empty());
  variable->Set(u"1", SetterFlags(SetterPriority::MainConfigFile));  // same value: still a change
  variable->Set(u"5", SetterFlags(SetterPriority::GroupPreset));     // refused: no callback
  // One accepted set runs both callbacks, the later one first. Had the refused GroupPreset set
  // reached them too, the list would be 2, 1, 2, 1.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace keel

/*
 * Exercises message parts through the provider slots and a launch hook that records the argument
 * list. The small providers defined here accept names by prefix, prepend a scheme to targets or
 * make a recognizable subclass. Tests put one into a slot, then switch its enabled flag or the
 * slot's count to see when it is consulted. The slots are global and the providers live on a
 * test's stack, so the fixture empties the slots after each test; otherwise they would keep
 * dangling pointers.
 */
#include "keel/text/values/message_part.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/platform/launch_target.h"

namespace keel {
namespace {

std::vector<std::string> g_launched;
// Keeps only the latest launch, since it clears the record first. The argument list ends at a null
// pointer, and the strings are copied so that the record does not depend on the caller's memory.
bool RecordLaunch(const char* const* arguments) {
  g_launched.clear();
  for (const char* const* argument = arguments; *argument != nullptr; ++argument) {
    g_launched.emplace_back(*argument);
  }
  return true;
}

class TextureNames final : public NamedTargetProvider {
 public:
  bool Accept(const WideString& name) override { return name.StartsWith(u"Texture", CaseMode::Sensitive); }
  void Handle(const WideString& name) override { handled = name.Chars(); }
  std::u16string handled;
};

class FileAddresses final : public LaunchTextProvider {
 public:
  bool IsEnabled() override { return enabled; }
  WideString Transform(const WideString& target) override {
    WideString out(u"file://");
    out.AppendUnits(target.Chars(), target.Len());
    return out;
  }
  bool enabled = true;
};

// Adds nothing but its type, by which dynamic_cast tells a provider's object from the library's
// own.
class KnownTarget final : public NamedTarget {
 public:
  using NamedTarget::NamedTarget;
};

class KnownTargets final : public TargetReferenceProvider {
 public:
  bool IsEnabled() override { return enabled; }
  NamedTargetRef Make(const NameValue& key) override {
    // Counts the calls, so a test can show that a disabled or unusable provider was not asked.
    ++made;
    return MakeCounted<KnownTarget, RefMode::kSingleThreaded>(key);
  }
  bool enabled = true;
  int32 made = 0;
};

class MessagePartTest : public ::testing::Test {
 protected:
  // Keeps the hook that was set before, so that TearDown can put it back.
  void SetUp() override { previous_ = SetLaunchSpawnHook(&RecordLaunch); }
  void TearDown() override {
    SetLaunchSpawnHook(previous_);
    *GetPartTextProviderSlot() = {};
    *GetCallbackProviderSlot() = {};
    *GetActivationProviderSlot() = {};
  }
  LaunchSpawnHook previous_ = nullptr;
};

TEST_F(MessagePartTest, NamedPartsShowTheirNameUnlessGivenATextAndHandTheNameOver) {
  // A part on the stack is enough here: Activate, unlike SetActivationCallback, makes no counted
  // reference to the part.
  NamedMessagePart plain(WideString(u"Texture.Wall"), LocalizedText());
  EXPECT_EQ(std::u16string(plain.GetDisplayText().ToString().Chars()), u"Texture.Wall");
  NamedMessagePart shown(WideString(u"Texture.Wall"), LocalizedText::FromStringCopy(WideString(u"the wall")));
  EXPECT_EQ(std::u16string(shown.GetDisplayText().ToString().Chars()), u"the wall");
  TextureNames names;
  *GetCallbackProviderSlot() = {&names, 0};
  // True although nobody takes the name: the part has a bound callback, and that is all the result
  // reports.
  EXPECT_TRUE(plain.Activate());
  EXPECT_EQ(names.handled, u"");  // a slot without a registered provider is not consulted
  // The part made before this change now reaches the provider, because the slot is read at
  // activation and not at construction.
  GetCallbackProviderSlot()->count = 1;
  EXPECT_TRUE(plain.Activate());
  EXPECT_EQ(names.handled, u"Texture.Wall");
  names.handled.clear();
  // The name lacks the prefix that Accept asks for, so Handle is not called and the cleared record
  // stays empty.
  NamedMessagePart other(WideString(u"Sound.Door"), LocalizedText());
  other.Activate();
  EXPECT_EQ(names.handled, u"");
}

TEST_F(MessagePartTest, LaunchPartsKeepTheTargetWithoutAProviderAndLaunchWithAnArgumentVector) {
  LaunchMessagePart part(WideString(u"https://example.org/a b;$(x)"), LocalizedText());
  EXPECT_EQ(std::u16string(part.Target().Chars()), u"https://example.org/a b;$(x)");
  EXPECT_EQ(std::u16string(part.GetDisplayText().ToString().Chars()), kLaunchPartText);
  ASSERT_TRUE(part.Activate());
  // The space, the semicolon and $(x) arrive unchanged in a single argument; a shell would have
  // split or expanded them.
  EXPECT_EQ(g_launched, (std::vector<std::string>{"xdg-open", "https://example.org/a b;$(x)"}));
  // A target that the opener would read as a switch is refused.
  g_launched.clear();
  LaunchMessagePart dashed(WideString(u"--help"), LocalizedText());
  dashed.Activate();
  // The record had to be emptied beforehand, because the hook clears it only when it runs, and a
  // refused target does not get that far.
  EXPECT_TRUE(g_launched.empty());
  EXPECT_FALSE(LaunchExternalTarget(u""));
}

TEST_F(MessagePartTest, AUsableLaunchProviderTransformsTheTargetWhileEnabled) {
  FileAddresses addresses;
  *GetPartTextProviderSlot() = {&addresses, 1};
  LaunchMessagePart part(WideString(u"/tmp/x"), LocalizedText());
  EXPECT_EQ(std::u16string(part.Target().Chars()), u"file:///tmp/x");
  addresses.enabled = false;
  LaunchMessagePart disabled(WideString(u"/tmp/x"), LocalizedText());
  EXPECT_EQ(std::u16string(disabled.Target().Chars()), u"/tmp/x");
  // Enabled again, so that only the count of 0 can explain the unchanged target below.
  addresses.enabled = true;
  GetPartTextProviderSlot()->count = 0;
  LaunchMessagePart unused(WideString(u"/tmp/x"), LocalizedText());
  EXPECT_EQ(std::u16string(unused.Target().Chars()), u"/tmp/x");
}

TEST_F(MessagePartTest, ANamedTargetReferenceComesFromTheEnabledProviderElseHoldsTheKey) {
  const NameValue key = NameValue::FromText(u"Door_3");
  NamedTargetRef plain = MakeNamedTargetReference(key);
  ASSERT_FALSE(plain.IsEmpty());
  EXPECT_EQ(dynamic_cast<KnownTarget*>(plain.Get()), nullptr);
  EXPECT_EQ(plain->Key(), key);
  // The object's weak reference to itself does not add to the shared count, so plain is the only
  // holder.
  EXPECT_EQ(plain.GetController()->SharedCount(), 1);
  // The object refers to itself: it hands out further references.
  NamedTargetRef again = plain->ToCountedRef();
  EXPECT_EQ(again, plain);
  EXPECT_EQ(plain.GetController()->SharedCount(), 2);

  KnownTargets known;
  *GetActivationProviderSlot() = {&known, 1};
  NamedTargetRef made = MakeNamedTargetReference(key);
  EXPECT_NE(dynamic_cast<KnownTarget*>(made.Get()), nullptr);
  EXPECT_EQ(made->Key(), key);
  EXPECT_EQ(known.made, 1);
  known.enabled = false;
  // The temporary reference lives until the end of the full expression, so the raw pointer is
  // valid during the cast.
  EXPECT_EQ(dynamic_cast<KnownTarget*>(MakeNamedTargetReference(key).Get()), nullptr);
  known.enabled = true;
  GetActivationProviderSlot()->count = 0;
  EXPECT_EQ(dynamic_cast<KnownTarget*>(MakeNamedTargetReference(key).Get()), nullptr);
  // Still 1: neither the disabled provider nor the one behind a count of 0 was asked to make an
  // object.
  EXPECT_EQ(known.made, 1);
}

TEST_F(MessagePartTest, ThreeStringPartsHaveNoActivation) {
  // The constructor fills only the three strings, so the activation stays unbound and the display
  // text empty.
  ThreeStringMessagePart part(WideString(u"a"), WideString(u"b"), WideString(u"c"));
  EXPECT_FALSE(part.HasActivation());
  EXPECT_FALSE(part.Activate());
  EXPECT_TRUE(part.GetDisplayText().IsEmpty());
  EXPECT_EQ(std::u16string(part.Third().Chars()), u"c");
}

}  // namespace
}  // namespace keel

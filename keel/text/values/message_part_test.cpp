#include "keel/text/values/message_part.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/platform/launch_target.h"

namespace keel {
namespace {

std::vector<std::string> g_launched;
bool RecordLaunch(const char* const* arguments) {
  g_launched.clear();
  for (const char* const* argument = arguments; *argument != nullptr; ++argument) {
    g_launched.emplace_back(*argument);
  }
  return true;
}

class MessagePartTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetLaunchSpawnHook(&RecordLaunch); }
  void TearDown() override {
    SetLaunchSpawnHook(previous_);
    GetLaunchTextProvider() = LaunchTextProvider{};
    GetNamedTargetProvider() = NamedTargetProvider{};
  }
  LaunchSpawnHook previous_ = nullptr;
};

TEST_F(MessagePartTest, NamedPartsShowTheirNameUnlessGivenATextAndHandTheNameOver) {
  NamedMessagePart plain(WideString(u"Texture.Wall"), LocalizedText());
  EXPECT_EQ(std::u16string(plain.GetDisplayText().ToString().Chars()), u"Texture.Wall");
  NamedMessagePart shown(WideString(u"Texture.Wall"), LocalizedText::FromStringCopy(WideString(u"the wall")));
  EXPECT_EQ(std::u16string(shown.GetDisplayText().ToString().Chars()), u"the wall");
  static std::u16string handled;
  handled.clear();
  GetNamedTargetProvider() = NamedTargetProvider{
      [](const WideString& name) { return name.StartsWith(u"Texture", CaseMode::Sensitive); },
      [](const WideString& name) { handled = name.Chars(); }, 1};
  EXPECT_TRUE(plain.Activate());
  EXPECT_EQ(handled, u"Texture.Wall");
  handled.clear();
  NamedMessagePart other(WideString(u"Sound.Door"), LocalizedText());
  other.Activate();
  EXPECT_EQ(handled, u"");
}

TEST_F(MessagePartTest, LaunchPartsKeepTheTargetWithoutAProviderAndLaunchWithAnArgumentVector) {
  LaunchMessagePart part(WideString(u"https://example.org/a b;$(x)"), LocalizedText());
  EXPECT_EQ(std::u16string(part.Target().Chars()), u"https://example.org/a b;$(x)");
  EXPECT_EQ(std::u16string(part.GetDisplayText().ToString().Chars()), kLaunchPartText);
  ASSERT_TRUE(part.Activate());
  EXPECT_EQ(g_launched, (std::vector<std::string>{"xdg-open", "https://example.org/a b;$(x)"}));
  // A target that the opener would read as a switch is refused.
  g_launched.clear();
  LaunchMessagePart dashed(WideString(u"--help"), LocalizedText());
  dashed.Activate();
  EXPECT_TRUE(g_launched.empty());
  EXPECT_FALSE(LaunchExternalTarget(u""));
}

TEST_F(MessagePartTest, AUsableLaunchProviderTransformsTheTarget) {
  GetLaunchTextProvider() = LaunchTextProvider{
      [] { return true; }, [](const WideString& target) { WideString out(u"file://"); out.AppendUnits(target.Chars(), target.Len()); return out; }, 1};
  LaunchMessagePart part(WideString(u"/tmp/x"), LocalizedText());
  EXPECT_EQ(std::u16string(part.Target().Chars()), u"file:///tmp/x");
  GetLaunchTextProvider().count = 0;
  LaunchMessagePart unused(WideString(u"/tmp/x"), LocalizedText());
  EXPECT_EQ(std::u16string(unused.Target().Chars()), u"/tmp/x");
}

TEST_F(MessagePartTest, ThreeStringPartsHaveNoActivation) {
  ThreeStringMessagePart part(WideString(u"a"), WideString(u"b"), WideString(u"c"));
  EXPECT_FALSE(part.HasActivation());
  EXPECT_FALSE(part.Activate());
  EXPECT_TRUE(part.GetDisplayText().IsEmpty());
  EXPECT_EQ(std::u16string(part.Third().Chars()), u"c");
}

}  // namespace
}  // namespace keel

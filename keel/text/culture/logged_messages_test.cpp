/*
 * Checks that both messages put a culture-invariant argument in place of their placeholder, then
 * runs the two logging calls on a channel without checking their output.
 */
#include "keel/text/culture/logged_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

TEST(LoggedMessagesTest, TheArgumentFillsTheKeyedPattern) {
  // The returned manager is not used; the call stands before any text is made.
  CultureManager::Get();
  const LocalizedText argument = LocalizedText::AsCultureInvariant(WideString(u"menu.ini"));
  EXPECT_EQ(std::u16string(MessageWithTextA(argument).ToString().Chars()), u"Reported: menu.ini");
  EXPECT_EQ(std::u16string(MessageWithTextB(argument).ToString().Chars()), u"Note: menu.ini");
  LogChannel channel(u"LoggedMessagesTest", 5, 7);
  LogMessageWithTextA(channel, argument);
  LogMessageWithTextB(channel, argument);
}

}  // namespace
}  // namespace keel

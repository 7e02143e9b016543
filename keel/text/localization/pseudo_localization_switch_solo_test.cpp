// -pseudoloc is read once, the first time it is needed after the command line is set: a
// process of its own, since the answer is kept for the rest of the process.
#include <gtest/gtest.h>

#include "keel/diagnostics/command_line.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

TEST(PseudoLocalizationSwitchTest, ReadOnceAfterTheCommandLineIsSet) {
  ASSERT_FALSE(CommandLineIsSet());
  LocalizationService service;
  const WideString save(u"Save");
  const WideString load(u"Load");
  const WideString quit(u"Quit");
  EXPECT_EQ(Text(service.FindOrAddDisplayString(PooledTextKey(u"Ui"), PooledTextKey(u"Save"), &save)->Get()),
            u"Save");
  CommandLineSet(u"-log -pseudoloc");
  EXPECT_EQ(Text(service.FindOrAddDisplayString(PooledTextKey(u"Ui"), PooledTextKey(u"Load"), &load)->Get()),
            u"\u2021L0@d\u2021");
  CommandLineSet(u"-log");
  EXPECT_TRUE(PseudoLocalizationSwitchIsOn()) << "the answer is kept";
  EXPECT_EQ(Text(service.FindOrAddDisplayString(PooledTextKey(u"Ui"), PooledTextKey(u"Quit"), &quit)->Get()),
            u"\u2021Qu!7\u2021");
}

}  // namespace
}  // namespace keel

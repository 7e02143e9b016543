// The process-wide list of culture label replacements, read once from the process's
// configuration store. A program of its own: the list is loaded on the first call only.
#include "gtest/gtest.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/culture_text_replacements.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

TEST(CultureTextReplacementsTest, WhileTextsTrackTheirIdentitiesTheApplicationFileIsRead) {
  IniStore store(1);
  store.fileOperationsDisabled = 1;
  const int32 files[3] = {0, 1, 11};
  const char16* const names[3] = {u"/nowhere/Main.ini", u"/nowhere/App.ini", u"/nowhere/Cultures.ini"};
  const char16* const texts[3] = {u"[Culture]\r\nLabelReplacements=A|a\r\n",
                                  u"[Culture]\r\nLabelReplacements=B|b\r\n",
                                  u"[Culture]\r\nLabelReplacements=C|c\r\n"};
  for (int32 i = 0; i < 3; ++i) {
    GlobalIniFileNames[files[i]] = WideString(names[i]);
    store.AddDocument(GlobalIniFileNames[files[i]], CombinedDocument(texts[i]));
  }
  IniStore* previous = GlobalConfigStore;
  GlobalConfigStore = &store;
  const uint8 previousMode = GetTextIdentityTrackingMode();
  SetTextIdentityTrackingMode(1);

  // Before the store is ready nothing changes, and the next call reads the files.
  WideString text(u"ABC");
  ApplyCultureTextReplacements(nullptr, 0, text);
  EXPECT_EQ(Text(text), u"ABC");
  store.readyForUse = 1;
  ApplyCultureTextReplacements(nullptr, 0, text);
  EXPECT_EQ(Text(text), u"abc");

  SetTextIdentityTrackingMode(previousMode);
  GlobalConfigStore = previous;
  for (int32 file : files) GlobalIniFileNames[file] = WideString();
}

}  // namespace
}  // namespace keel

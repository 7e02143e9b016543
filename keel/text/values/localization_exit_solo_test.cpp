// Texts still alive when the process exits: they are destroyed after the localization service,
// the key string pool, the literal text cache and the string-table registry (this holder is
// made before any of them), and must not touch them then.
#include <gtest/gtest.h>

#include <vector>

#include "keel/strings/text_testing.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/string_table_registry.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

// Made during static initialisation, before the singletons, so destroyed after them.
std::vector<LocalizedText>& HeldTexts() {
  static std::vector<LocalizedText>* texts = new std::vector<LocalizedText>();
  return *texts;
}
struct ExitHolder {
  ~ExitHolder() { delete &HeldTexts(); }
} exitHolder;
const bool madeEarly = (HeldTexts(), true);

const LocalizationCultureQueries kCultures{[] { return true; }, [] { return false; },
                                           [](const WideString&) { return true; },
                                           [] { return GrowableArray<WideString>(); }};

TEST(LocalizationExitTest, TextsOutliveTheServices) {
  ASSERT_TRUE(madeEarly);
  InstallLocalizationCultureQueries(&kCultures);
  const NameValue id = NameValue::FromText(u"Exit.Table");
  GetStringTableRegistry()->CreateStringTable(id, WideString(u"Exit"))->SetEntry(
      WideString(u"k"), WideString(u"kept"));
  HeldTexts().push_back(LocalizedText::FromStringTable(id, WideString(u"k"), 0));
  HeldTexts().push_back(LocalizedText::FromStringTable(id, WideString(u"none"), 0));
  HeldTexts().push_back(LocalizedText::FromKey(u"Literal", u"Exit", u"literal"));
  HeldTexts().push_back(LocalizedText::FromPlainString(WideString(u"plain")));
  EXPECT_EQ(Text(HeldTexts()[0].ToString()), u"kept");
  EXPECT_EQ(Text(HeldTexts()[2].ToString()), u"Literal");
  InstallLocalizationCultureQueries(nullptr);
}

}  // namespace
}  // namespace keel

// Texts with the localization service: the display string as it is, and keyed literals made
// on many threads while their sources change and the revision advances.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/strings/text_testing.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_pattern_matcher.h"
#include "keel/text/values/text_source_records.h"

namespace keel {
namespace {

// Tests when a text's display string is rebuilt and whether keyed literals hold up under
// concurrent use. The generator numbers its builds, g1 then g2, so a shown string tells how often
// it was built. The thread test has eight workers and the main thread make texts for the same four
// keys while sources change and the text revision advances.
class StepGenerator final : public TextGenerator {
 public:
  WideString GetDisplayString() const override {
    WideString out(u"g");
    out.AppendInt(++calls);
    return out;
  }
  WideString GetSourceString() const override { return WideString(u"g"); }
  mutable std::atomic<int> calls{0};
};

TEST(LocalizationTextsTest, DisplayStringAsIsDoesNotRebuild) {
  const LocalizedText text = LocalizedText::FromGenerator(MakeCounted<StepGenerator>());
  EXPECT_EQ(Text(text.ToString()), u"g1");
  GetLocalizationService()->AdvanceTextRevision();
  // The revision has moved, so the text is stale, but this read skips the rebuild that ToString
  // does next.
  EXPECT_EQ(Text(text.GetDisplayStringAsIs()), u"g1");
  EXPECT_EQ(Text(text.ToString()), u"g2");
  EXPECT_EQ(Text(text.GetDisplayStringAsIs()), u"g2");
  const CountedRef<TextPatternMatcher> matcher =
      MakeTextPatternMatcher(MakeTextPattern(WideString(u"g(\\d)")), WideString(u"g2"));
  EXPECT_FALSE(matcher->FindNext());
  EXPECT_TRUE(matcher->GetCaptureGroup(1).IsEmpty());
}

TEST(LocalizationTextsTest, KeyedLiteralsOnEightThreads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  std::atomic<int> started{0};
  static const char16* const kSources[] = {u"Alpha", u"Beta"};
  static const char16* const kKeys[] = {u"k0", u"k1", u"k2", u"k3"};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      ++started;
      // Each worker makes at least 50 texts, then goes on until the main thread is done.
      for (int i = 0; i < 50 || !stop; ++i) {
        const char16* key = kKeys[(i + t) % 4];
        const LocalizedText text = LocalizedText::FromKey(kSources[0], u"Threads", key);
        const WideString& shown = text.ToString();
        // Another thread may have changed the identity's source meanwhile.
        EXPECT_TRUE(Text(shown) == u"Alpha" || Text(shown) == u"Beta") << Show(shown.Chars());
        ++made;
      }
    });
  }
  while (started < 8) std::this_thread::yield();
  for (int i = 0; i < 400; ++i) {
    // With i from 0 to 3 the pairs are Alpha k0, Beta k1, Alpha k2, Beta k3. So only k1 and k3
    // change source against the workers' Alpha.
    LocalizedText::FromKey(kSources[i % 2], u"Threads", kKeys[i % 4]);
    if (i % 8 == 0) GetLocalizationService()->AdvanceTextRevision();
    std::this_thread::yield();
  }
  stop = true;
  // The workers use this function's locals by reference, so they must end before it returns.
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(made.load(), 0);
  EXPECT_EQ(Text(LocalizedText::FromKey(u"Alpha", u"Threads", u"k0").ToString()), u"Alpha");
}

}  // namespace
}  // namespace keel

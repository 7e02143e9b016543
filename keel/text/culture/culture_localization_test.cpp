// What the culture code takes from the localization service: the cultures of the culture
// folders, and the compile state of patterns read under their lock.
#include <gtest/gtest.h>

#include <filesystem>

#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

// The scan must find only culture folders holding the expected table file. Results are compared
// with the manager's own answer for the name it, so the test holds whichever cultures this build
// knows.
TEST(CultureLocalizationTest, AvailableCulturesOfTheFolders) {
  ScratchDirectory scratch;
  // Both folders hold a file, but the one under de has another name than loc.ktexts, so de is left
  // out of the expected names below.
  for (const char* file : {"loc/it/loc.ktexts", "loc/de/other.ktexts"}) {
    std::filesystem::create_directories(std::filesystem::path(scratch.Path(file)).parent_path());
    scratch.Write(file, "x");
  }
  GrowableArray<WideString> directories;
  directories.Add(WideString(scratch.Wide("loc").c_str()));
  CultureManager* manager = CultureManager::Get();
  GrowableArray<WideString> names;
  names.Add(WideString(u"it"));
  const GrowableArray<CountedRef<Culture>> expected = manager->FindCulturesForNames(names, true);
  GrowableArray<CountedRef<Culture>> cultures;
  cultures.Add(manager->GetTextCulture());  // released by the call
  manager->GetAvailableCultures(directories, cultures, true);
  ASSERT_EQ(cultures.Count(), expected.Count());
  for (int32 i = 0; i < cultures.Count(); ++i) EXPECT_EQ(cultures[i].Get(), expected[i].Get());
  // With no directories there are no names to look up, and the call must still empty the list left
  // from the first scan.
  GrowableArray<WideString> none;
  manager->GetAvailableCultures(none, cultures, false);
  EXPECT_EQ(cultures.Count(), 0);
}

TEST(CultureLocalizationTest, CompileStateUnderTheLock) {
  WideString text(u"{0} of {1}");
  const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeFromString(std::move(text));
  EXPECT_TRUE(text.IsEmpty()) << "a moved pattern text is left empty";
  EXPECT_EQ(CompiledFormatPattern::GetCompileState(pattern), CompiledFormatPattern::kWithArguments);
  // A const text cannot be moved from, so the pattern takes a copy and the last check finds the
  // original unchanged.
  const WideString kept(u"plain");
  EXPECT_EQ(CompiledFormatPattern::GetCompileState(CompiledFormatPattern::MakeFromString(kept)),
            CompiledFormatPattern::kNoArguments);
  EXPECT_EQ(Text(kept), u"plain");
}

}  // namespace
}  // namespace keel

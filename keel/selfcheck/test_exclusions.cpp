/*
 * Turns the exclusion entries of the configuration into records in the registry's map. A static
 * initialiser hands one collector to the config-ready and config-reloaded callbacks; each run
 * clears the map, walks the store's files and parses the entries of their exclusion section field
 * by field. Entries without a test name, and those the command line mentions, are skipped with a
 * log line. The rest are stored under the plain or the qualified test name, so a file visited
 * later can replace an earlier record.
 */
#include "keel/selfcheck/test_exclusions.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/callbacks/callback.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_store.h"
#include "keel/platform/command_line_switches.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

constexpr char16 kTestField[] = u"Test";
constexpr char16 kQualifierField[] = u"Qualifier";
constexpr char16 kReasonField[] = u"Reason";
constexpr char16 kScopesField[] = u"Scopes";
constexpr char16 kWarnField[] = u"Warn";
constexpr char16 kQualifierPrefix[] = u"/";
constexpr char16 kQualifiedNamePrefix[] = u"Project.Functional Tests.";  // 25 characters
constexpr char16 kNameJoiner[] = u".";
constexpr char16 kListSeparator[] = u",";

// The first check also keeps at[-1] from reading before the text. A match inside a longer word is
// no field: in "(MyTest=a, Test=b)" the first "Test=" follows a 'y' and is refused, the second
// follows a space and is taken.
bool IsFieldStart(const char16* text, const char16* at) {
  if (at == text) return true;
  const char16 before = at[-1];
  return before == u'(' || before == u',' || before == u' ' || before == u'\t' || before == u'"';
}

// The value after "<field>=" in a structured text: a quoted string, or the run up to ",", ")"
// or the end, trimmed. False, with *out unchanged, when the field is absent.
bool ReadField(const WideString& text, const char16* field, WideString* out) {
  WideString needle(field);
  needle.AppendChar(u'=');
  for (int32 from = 0;;) {
    const int32 at = text.Find(needle.Chars(), CaseMode::Insensitive, ScanDirection::Forward, from);
    if (at < 0) return false;
    // Resuming one character past the match keeps a refused hit from being found again forever.
    from = at + 1;
    if (!IsFieldStart(text.Chars(), text.Chars() + at)) continue;
    const char16* value = text.Chars() + at + needle.Len();
    while (*value == u' ' || *value == u'\t') ++value;
    if (*value == u'"') {
      ReadQuotedString(value, *out);
      return true;
    }
    // An unquoted value ends at its first comma, so a list needs quotes: Scopes=nightly, soak
    // gives only "nightly".
    const char16* end = value;
    while (*end != 0 && *end != u',' && *end != u')') ++end;
    *out = WideString(value, static_cast<int32>(end - value)).Trim();
    return true;
  }
}

// An empty text is refused first, so a record without a qualifier is judged by its test name
// alone.
bool CommandLineMentions(const WideString& commandLine, const WideString& text) {
  return !text.IsEmpty() && commandLine.Find(text.Chars(), CaseMode::Insensitive) >= 0;
}

void CollectFromSection(const IniSection& section, const WideString& commandLine,
                        HashMap<WideString, TestExclusion>& records) {
  GrowableArray<SettingValue> values;
  section.MultiFindValues(NameValue::FromText(kTestExclusionKey), &values, true);
  for (const SettingValue& value : values) {
    const WideString& text = value.EffectiveText();
    TestExclusion record;
    if (!ReadField(text, kTestField, &record.testName)) {
      KEEL_LOG(SelfTestLog, kLogLevelError, u"A self-test exclusion without a %s field: %s", kTestField, text.Chars());
      continue;
    }
    // The results are ignored because these fields are optional: an absent one leaves its string
    // empty.
    ReadField(text, kQualifierField, &record.qualifier);
    ReadField(text, kReasonField, &record.reason);
    WideString scopes;
    ReadField(text, kScopesField, &scopes);
    WideString warn;
    ReadField(text, kWarnField, &warn);

    WideString name = record.testName;
    // The prefix array is the slash and its terminator, so the length is 4 / 2 - 1 = 1 and only
    // the first character is compared. Test "Grid" with qualifier "/Maps" is stored as
    // "Project.Functional Tests./Maps.Grid"; a qualifier without the slash leaves the name as it
    // is.
    if (!record.qualifier.IsEmpty() &&
        StringCompareNoCaseN(record.qualifier.Chars(), kQualifierPrefix, sizeof(kQualifierPrefix) / 2 - 1) == 0) {
      name = WideString(kQualifiedNamePrefix);
      name.AppendUnits(record.qualifier.Chars(), record.qualifier.Len());
      name.AppendUnits(kNameJoiner, 1);
      name.AppendUnits(record.testName.Chars(), record.testName.Len());
    }
    if (CommandLineMentions(commandLine, record.qualifier) || CommandLineMentions(commandLine, record.testName)) {
      KEEL_LOG(SelfTestLog, kLogLevelWarning, u"The command line names the excluded self-test %s: it is not excluded",
               text.Chars());
      continue;
    }
    GrowableArray<WideString> parts;
    scopes.ToLower().SplitToArrayMulti(parts, kListSeparator, true);
    // Blank pieces must not count as scopes, since an empty list means everywhere: " Nightly,,
    // SOAK , " gives just "nightly" and "soak".
    for (const WideString& part : parts) {
      WideString trimmed = part.Trim();
      if (!trimmed.IsEmpty()) record.scopeNames.Add(trimmed);
    }
    record.warn = TextToBool(warn.Chars());
    records.Add(name, std::move(record));
  }
}

// Collected when the store is ready and again after every reload of its documents.
[[maybe_unused]] const bool kCollectedOnConfigChanges = [] {
  // The registry is looked up when the callback runs, not during static initialisation.
  const auto collect = [] { CollectNamedRecordsFromConfig(&SelfTestRegistry::Get()); };
  ConfigReadyCallbacks().Add(Callback<void()>::BindLambda(collect));
  ConfigReloadedCallbacks().Add(Callback<void()>::BindLambda(collect));
  return true;
}();

}  // namespace

void CollectNamedRecordsFromConfig(SelfTestRegistry* registry) {
  HashMap<WideString, TestExclusion>& records = registry->Exclusions();
  // Cleared before the store check, so a run without a store leaves no records from an earlier
  // one.
  records.Clear();
  if (GlobalConfigStore == nullptr) return;
  const char16* line = CurrentCommandLine();
  const WideString commandLine(line != nullptr ? line : u"");
  for (const auto& file : GlobalConfigStore->files) {
    const IniSection* section = GlobalConfigStore->FindSection(kTestExclusionSection, false, true, file.key);
    if (section != nullptr) CollectFromSection(*section, commandLine, records);
  }
  if (records.IsEmpty()) return;
  KEEL_LOG(SelfTestLog, kLogLevelLog, u"Self-test exclusions from configuration:");
  for (const auto& record : records) {
    KEEL_LOG(SelfTestLog, kLogLevelLog, u"  %s: %s", record.key.Chars(), record.value.reason.Chars());
  }
}

}  // namespace keel

// Reading the string-table redirects from configuration.
#include "keel/text/localization/string_table_redirects.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/name_value.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"
#include "keel/strings/quoted_string.h"
#include "keel/text/localization/text_table_load_handler.h"

namespace keel {
namespace {

constexpr const char16* kRedirectSection = u"Localization.StringTableRedirects";
constexpr const char16* kRedirectKey = u"Redirect";

// The closing zero counts as an end, so that a scan for the end of a field stops at the end of the
// text too.
bool IsFieldEnd(char16 c) { return c == 0 || c == u',' || c == u')'; }

}  // namespace

// Walks the fields from left to right and reads each value, wanted or not, so that a comma or
// bracket inside quotes does not end a field early. Names are compared whole and ignoring case,
// and the first match wins. A field without "=" is found with an empty value. out is written only
// on a match.
bool FindStructValueField(const WideString& structText, const char16* name, WideString* out) {
  const WideString wanted(name);
  const char16* cursor = structText.Chars();
  while (*cursor == u' ' || *cursor == u'\t') ++cursor;
  if (*cursor != u'(') return false;
  ++cursor;
  while (*cursor != 0 && *cursor != u')') {
    while (*cursor == u' ' || *cursor == u'\t') ++cursor;
    const char16* nameStart = cursor;
    while (*cursor != 0 && *cursor != u'=' && !IsFieldEnd(*cursor)) ++cursor;
    const WideString fieldName(nameStart, static_cast<int32>(cursor - nameStart));
    WideString value;
    if (*cursor == u'=') {
      ++cursor;
      while (*cursor == u' ' || *cursor == u'\t') ++cursor;
      int32 consumed = 0;
      if (*cursor == u'"') {
        // An unclosed quote ends the whole search, even when the wanted field would come later,
        // because the end of this value is unknown.
        if (!ParseQuotedString(cursor, &value, &consumed)) return false;
        cursor += consumed;
      } else {
        const char16* valueStart = cursor;
        while (!IsFieldEnd(*cursor)) ++cursor;
        // A bare value runs to the next comma or closing bracket, so a value holding either must
        // be quoted. In "( TableId = Menu , ..." the trimming leaves "Menu".
        value = WideString(valueStart, static_cast<int32>(cursor - valueStart));
        value.TrimEndInPlace();
      }
    }
    if (WideString::Equals(fieldName.TrimEnd(), wanted, true)) {
      *out = std::move(value);
      return true;
    }
    while (*cursor != 0 && *cursor != u',' && *cursor != u')') ++cursor;
    // Each pass steps over a comma or stands at the bracket or the end of the text, so the loop
    // always ends.
    if (*cursor == u',') ++cursor;
  }
  return false;
}

void AddStringTableRedirectLine(const WideString& value) {
  WideString text;
  // Asked first, so a line with OldTableId is a table redirect even if it also has a TableId
  // field.
  if (FindStructValueField(value, u"OldTableId", &text)) {
    const NameValue from = NameValue::FromString(text);
    WideString to;
    // The result is not needed: an absent field leaves the text empty, which gives the none id and
    // the same warning as an empty value.
    FindStructValueField(value, u"NewTableId", &to);
    const NameValue target = NameValue::FromString(to);
    if (target.IsNone()) {
      KEEL_LOG(LocalizationLoadLog, kLogLevelWarning,
               u"String-table redirect without a new table id: %ls", value.Chars());
      return;
    }
    AddTextTableIdRedirect(from, target);
    return;
  }
  if (FindStructValueField(value, u"TableId", &text)) {
    WideString oldKey, newKey;
    // An empty key counts as absent. Both keys are checked before leaving, so a line lacking both
    // gives two warnings.
    const bool hasOld = FindStructValueField(value, u"OldKey", &oldKey) && oldKey.Len() > 0;
    const bool hasNew = FindStructValueField(value, u"NewKey", &newKey) && newKey.Len() > 0;
    if (!hasOld) {
      KEEL_LOG(LocalizationLoadLog, kLogLevelWarning,
               u"String-table key redirect without an old key: %ls", value.Chars());
    }
    if (!hasNew) {
      KEEL_LOG(LocalizationLoadLog, kLogLevelWarning,
               u"String-table key redirect without a new key: %ls", value.Chars());
    }
    if (hasOld && hasNew) AddTextTableKeyRedirect(NameValue::FromString(text), oldKey, newKey);
    return;
  }
  KEEL_LOG(LocalizationLoadLog, kLogLevelWarning,
           u"String-table redirect of neither form: %ls", value.Chars());
}

void LoadStringTableRedirects() {
  KEEL_CHECK_MSG(GlobalConfigStore != nullptr,
                 "string-table redirects are read before the configuration store exists");
  IniSection* section = GlobalConfigStore->FindSection(kRedirectSection, false, true, GlobalIniFileNames[0]);
  if (section == nullptr) return;
  GrowableArray<WideString> values;
  // The section repeats the same key on many lines, so all its values are gathered. Each is then
  // handled by itself, and a bad line does not stop the later ones.
  section->MultiFindTexts(NameValue::FromText(kRedirectKey), &values, true);
  for (const WideString& value : values) AddStringTableRedirectLine(value);
}

}  // namespace keel

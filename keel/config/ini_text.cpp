/*
 * Reads INI text into the sections of a document and writes key lines that can be read back. One
 * line parser serves two modes: the plain one appends each key line as it stands, the combining
 * one takes a character before the key as an action on what the document already holds, so the
 * order in which texts are combined matters. A header line selects the section for the key lines
 * after it. The writing side follows the reading rules: a value that would lose its ends or break
 * its line is put in quotes.
 */
#include "keel/config/ini_text.h"

#include "keel/base/character_class.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_document.h"

namespace keel {
namespace {

// The values are the prefix characters themselves, so the action of a parsed line is simply cast;
// 0 is what ReadIniKeyLine leaves when there is no prefix. IsActionPrefix must list the same
// characters: one without a case in Apply would make its lines do nothing.
enum class LineAction : char16 {
  kSet = 0,
  kRemoveKey = u'!',
  kSuffixElementKey = u'*',
  kAddUnlessPresent = u'+',
  kRemovePair = u'-',
  kAdd = u'.',
  kElementKey = u'@',
};

bool IsActionPrefix(char16 c) {
  return c == u'!' || c == u'*' || c == u'+' || c == u'-' || c == u'.' || c == u'@';
}

// One parse over a document; combine selects the full grammar.
class IniTextParser {
 public:
  IniTextParser(IniDocument& document, bool combine) : document_(document), combine_(combine) {}

  // Bounded by the length and not by a zero unit, so lines after an embedded zero are still
  // reached.
  void Run(const WideString& text) {
    const char16* cursor = text.Chars();
    const char16* const end = cursor + text.Len();
    while (cursor < end) {
      const char16* lineEnd = LineContentEnd(cursor, end);
      if (lineEnd != cursor) Line(cursor, lineEnd);
      cursor = SkipLineBreak(lineEnd, end);
    }
    Finish();
  }

 private:
  void Line(const char16* begin, const char16* end) {
    int32 nameStart = 0;
    int32 nameUnits = 0;
    // Headers are tried first: "[x]=[y]" is a section named "x]=[y", not a key line.
    if (IniSectionHeaderName(begin, static_cast<int32>(end - begin), &nameStart, &nameUnits)) {
      sectionName_ = WideString(begin + nameStart, nameUnits);
      section_ = document_.FindOrAddSection(sectionName_);
      // Only rules known by now are applied. One that comes later in the text reaches a section
      // when its header appears again.
      if (combine_) IniDocument::ApplySuffixElementKeys(*section_, sectionName_, document_.suffixElementKeys);
      return;
    }
    IniKeyLine parsed;
    // Key lines ahead of the first header have no section to go to and are dropped.
    if (section_ == nullptr || !ReadIniKeyLine(begin, end, combine_, &parsed)) return;
    const LineAction action = static_cast<LineAction>(parsed.action);
    NameValue key;
    // A key too long to be a name cannot be stored: the line is dropped.
    if (!NameValue::TryFromUnits(parsed.keyBegin, static_cast<int32>(parsed.keyEnd - parsed.keyBegin), NameMode::kAdd,
                                 &key)) {
      return;
    }

    WideString value;
    // Checking for an empty value first keeps the read of its first unit inside the line.
    if (parsed.valueBegin < parsed.valueEnd && *parsed.valueBegin == u'"') {
      ReadQuotedString(parsed.valueBegin, value, nullptr, parsed.valueEnd);
    } else {
      value = WideString(parsed.valueBegin, static_cast<int32>(parsed.valueEnd - parsed.valueBegin));
    }

    if (!combine_) {
      // Repeated keys stay separate values here: K=1 and K=2 give two entries. The document is not
      // marked changed.
      section_->AddMoved(key, SettingValue(std::move(value)));
      return;
    }
    Apply(action, key, std::move(value));
    // Set for each applied line, even if it left the values as they were.
    document_.changed = 1;
  }

  void Apply(LineAction action, const NameValue& key, WideString&& value) {
    IniSection& section = *section_;
    switch (action) {
      case LineAction::kSet:
        // The value is passed without being moved, so it is still whole for the fallback when no
        // element matches. That fallback overwrites the one entry FindFirst gives; other values of
        // the key stay.
        if (section.ReplaceMatchingElement(key, value)) return;
        if (SettingValue* first = section.FindFirst(key)) {
          *first = SettingValue(std::move(value));
        } else {
          section.AddMoved(key, SettingValue(std::move(value)));
        }
        return;
      case LineAction::kAddUnlessPresent:
        section.AddElementValue(key, std::move(value), false);
        return;
      case LineAction::kAdd:
        section.AddElementValue(key, std::move(value), true);
        return;
      case LineAction::kRemovePair: {
        SettingValue match;
        match.rawText = std::move(value);
        section.RemoveFirstExactPair(key, match);
        section.CompactEntries();
        return;
      }
      case LineAction::kRemoveKey:
        section.RemoveAllOf(key);
        // Recorded besides the removal, since the entries alone cannot tell a removed key from one
        // never set.
        section.NoteRemovedKey(key);
        return;
      case LineAction::kElementKey:
        section.elementKeys.Add(key, std::move(value));
        return;
      case LineAction::kSuffixElementKey:
        // The current section name serves as the suffix: under [Items], "*K=Id" becomes a rule for
        // sections whose names end in Items.
        document_.suffixElementKeys.FindOrInsert(sectionName_)->Add(key, std::move(value));
        return;
    }
  }

  // Must come last, as shrinking may move the section that section_ points to.
  void Finish() {
    document_.sections.Shrink();
    for (auto& named : document_.sections) named.value.entries.Shrink();
  }

  IniDocument& document_;
  const bool combine_;
  // Points into document_.sections; null until the first header.
  IniSection* section_ = nullptr;
  WideString sectionName_;
};

}  // namespace

// Splits at the first "=", so "K=(X=1)" has the value "(X=1)". With combine, "+Key = a b " gives
// the action +, the key "Key" and the value "a b"; without it the key is "+Key". The results point
// into the caller's text, and out is left alone on false.
bool ReadIniKeyLine(const char16* begin, const char16* end, bool combine, IniKeyLine* out) {
  while (end > begin && IsWhiteSpace(end[-1])) --end;
  // A semicolon starts a comment only as the very first unit; after a space it belongs to the key.
  if (end == begin || begin[0] == u';') return false;
  const char16* equals = begin;
  while (equals < end && *equals != u'=') ++equals;
  if (equals == end) return false;
  const char16* keyBegin = begin;
  while (keyBegin < equals && IsWhiteSpace(*keyBegin)) ++keyBegin;
  char16 action = 0;
  if (combine) {
    // One "~" is skipped ahead of the action, so "~+K=1" reads like "+K=1".
    if (keyBegin < equals && *keyBegin == u'~') ++keyBegin;
    if (keyBegin < equals && IsActionPrefix(*keyBegin)) action = *keyBegin++;
  }
  const char16* keyEnd = equals;
  while (keyEnd > keyBegin && IsWhiteSpace(keyEnd[-1])) --keyEnd;
  const char16* valueBegin = equals + 1;
  while (valueBegin < end && IsWhiteSpace(*valueBegin)) ++valueBegin;
  out->keyBegin = keyBegin;
  out->keyEnd = keyEnd;
  out->action = action;
  out->valueBegin = valueBegin;
  out->valueEnd = end;
  return true;
}

// Answers by running a sample line through the real reader in both modes. "+K" fails because
// combining takes the plus as an action, "a=b" because the key would end at "a", and " K" because
// the space is trimmed.
bool KeyReadsBackAsItself(const char16* key) {
  const WideString text(key);
  const int32 units = text.Len();
  // "[" could start a header line, whatever the value ends with; a line break ends the line.
  if (units > 0 && text.Chars()[0] == u'[') return false;
  for (int32 i = 0; i < units; ++i) {
    if (text.Chars()[i] == u'\r' || text.Chars()[i] == u'\n') return false;
  }
  WideString line(text);
  line.AppendUnits(u"=v", 2);
  for (const bool combine : {false, true}) {
    IniKeyLine parsed;
    if (!ReadIniKeyLine(line.Chars(), line.Chars() + line.Len(), combine, &parsed)) return false;
    if (parsed.action != 0 || parsed.keyBegin != line.Chars() || parsed.keyEnd != line.Chars() + units) return false;
  }
  return true;
}

// Only trailing white space is trimmed, so an indented "[" starts no header. The name is kept as
// written: "[ A ]" gives " A " and "[]" an empty name.
bool IniSectionHeaderName(const char16* line, int32 units, int32* nameStart, int32* nameUnits) {
  while (units > 0 && IsWhiteSpace(line[units - 1])) --units;
  if (units < 2 || line[0] != u'[' || line[units - 1] != u']') return false;
  *nameStart = 1;
  *nameUnits = units - 2;
  return true;
}

bool IniSectionHeaderName(const WideString& line, WideString* name) {
  int32 start = 0;
  int32 units = 0;
  if (!IniSectionHeaderName(line.Chars(), line.Len(), &start, &units)) return false;
  *name = WideString(line.Chars() + start, units);
  return true;
}

// Applies the text on top of what the document holds; nothing is cleared first.
void IniDocument::CombineText(IniDocument& document, const WideString& text) {
  IniTextParser(document, true).Run(text);
}

void IniDocument::ParseText(IniDocument& document, const WideString& text) {
  if (text.IsEmpty()) return;
  IniTextParser(document, false).Run(text);
}

void IniDocument::ApplySuffixElementKeys(IniSection& section, const WideString& sectionName,
                                         const SuffixElementKeyMap& map) {
  for (const auto& rule : map) {
    // Each rule that fits is applied, so one section can collect keys from several suffixes.
    if (!sectionName.EndsWith(rule.key, CaseMode::Insensitive)) continue;
    for (const auto& pair : rule.value) section.elementKeys.Add(pair.key, pair.value);
  }
}

bool KeyValueNeedsQuotes(const WideString& value) {
  const int32 n = value.Len();
  if (n == 0) return false;
  const char16* text = value.Chars();
  // Leading or trailing white space would be trimmed, a leading quote read as a quoted string.
  if (text[0] == u'"' || IsWhiteSpace(text[0]) || IsWhiteSpace(text[n - 1])) return true;
  if (text[n - 1] == u'\\') return true;
  // Braces and "//" count only outside quotes: a{b needs quoting, while a "b{c" does not.
  bool inQuotes = false;
  bool escaped = false;
  for (int32 i = 0; i < n; ++i) {
    const char16 c = text[i];
    // A line break anywhere would end the line: the rest would become lines of its own.
    if (c == u'\r' || c == u'\n') return true;
    // Comes after the line break check, so a backslash cannot hide a line break.
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == u'"') {
      inQuotes = !inQuotes;
    } else if (c == u'\\' && inQuotes) {
      escaped = true;
    } else if (!inQuotes && (c == u'{' || c == u'}' || (c == u'/' && i + 1 < n && text[i + 1] == u'/'))) {
      return true;
    }
  }
  return false;
}

void AppendKeyValueLine(WideString& out, const WideString& key, const WideString& value, const char16* lineBreak) {
  out.AppendUnits(key.Chars(), key.Len());
  out.AppendChar(u'=');
  if (KeyValueNeedsQuotes(value)) {
    // Escaping is done only together with the quotes; an unquoted value is read back unit for
    // unit, and escapes would stay in it.
    const WideString escaped = WideString::ReplaceFromTable(value);
    out.AppendChar(u'"');
    out.AppendUnits(escaped.Chars(), escaped.Len());
    out.AppendChar(u'"');
  } else {
    out.AppendUnits(value.Chars(), value.Len());
  }
  int32 units = 0;
  while (lineBreak[units] != 0) ++units;
  out.AppendUnits(lineBreak, units);
}

WideString MakeKeyValueLine(const WideString& key, const WideString& value) {
  WideString out;
  AppendKeyValueLine(out, key, value);
  return out;
}

void TrimTrailingLineBreaks(WideString& text) {
  int32 n = text.Len();
  while (n >= 1 && (text.Chars()[n - 1] == u'\r' || text.Chars()[n - 1] == u'\n')) --n;
  if (n != text.Len()) text.LeftInPlace(n);
}

// Cutting the old line breaks first puts the new line right under the last one: "Y=1\r\n\r\n"
// becomes "Y=1\r\nNew=2" and its closing breaks. Empty text gets a leading line break.
void AppendKeyLineBlock(WideString& text, const WideString& key, const WideString& value) {
  TrimTrailingLineBreaks(text);
  text.AppendUnits(u"\r\n", 2);
  AppendKeyValueLine(text, key, value);
  text.AppendUnits(u"\r\n", 2);
}

}  // namespace keel

/*
 * Small readers for the text forms that configuration uses: lines, quoted strings, command line
 * tokens, named fields and key names. The cursor readers take one item and move the caller's
 * pointer past it, so they can be called in a loop; SplitCommandLine drives ReadToken this way,
 * and ReadToken hands quoted tokens to ReadQuotedString. The ParseNamed functions share
 * FindNamedField and leave their output alone when the field is absent. No state is kept between
 * calls.
 */
#include "keel/config/config_words.h"

#include "keel/base/character_class.h"
#include "keel/base/text_to_number.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

bool IsFieldBoundary(char16 c) {
  return c == u'(' || c == u',' || c == u'"' || IsWhiteSpace(c);
}

// The first unit after "name=" at a field boundary, or null.
const char16* FindNamedField(const char16* text, const char16* fieldName) {
  if (text == nullptr || fieldName == nullptr || fieldName[0] == 0) return nullptr;
  // A name counts only at the start of the text or after a boundary, and only with "=" behind it.
  // For "Scale" in "(MaxScale=2,Scale=3)" the first hit follows an "x" and is passed over; the
  // second follows a comma, and the result points at "3)".
  for (const char16* at = text; *at != 0; ++at) {
    if (at != text && !IsFieldBoundary(at[-1])) continue;
    const char16* name = fieldName;
    const char16* probe = at;
    while (*name != 0 && FoldCase(*probe) == FoldCase(*name)) {
      ++name;
      ++probe;
    }
    if (*name != 0) continue;
    while (IsWhiteSpace(*probe)) ++probe;
    if (*probe == u'=') return probe + 1;
  }
  return nullptr;
}

}  // namespace

const char16* LineContentEnd(const char16* begin, const char16* end) {
  const char16* at = begin;
  while (at < end && *at != u'\r' && *at != u'\n' && *at != 0) ++at;
  return at;
}

const char16* SkipLineBreak(const char16* at, const char16* end) {
  if (at >= end) return at;
  // A zero unit inside the range counts as a line break, so a caller looping to the end gets past
  // it.
  if (*at == 0) return at + 1;
  if (*at == u'\r') ++at;
  if (at < end && *at == u'\n') ++at;
  return at;
}

void ReadLogicalLine(const char16** cursor, const char16* end, WideString& line) {
  line.Clear();
  // An empty line and the end of the range both leave the line empty; callers tell them apart by
  // comparing the cursor with the end. Before the end, each call consumes at least one unit:
  // "a\r\n\r\nb" gives "a", "" and "b".
  if (cursor == nullptr || *cursor == nullptr || *cursor >= end) return;
  const char16* start = *cursor;
  const char16* at = LineContentEnd(start, end);
  line.AppendUnits(start, static_cast<int32>(at - start));
  *cursor = SkipLineBreak(at, end);
}

bool ReadQuotedString(const char16* openingQuote, WideString& out, int32* charsRead,
                      const char16* end) {
  out.Clear();
  if (openingQuote == nullptr || *openingQuote != u'"') {
    if (charsRead != nullptr) *charsRead = 0;
    return false;
  }
  const char16* at = openingQuote + 1;
  auto more = [&](const char16* p) { return (end == nullptr || p < end) && *p != 0; };
  bool closed = false;
  while (more(at)) {
    const char16 c = *at;
    if (c == u'"') {
      closed = true;
      ++at;
      break;
    }
    // An unknown escape keeps its backslash, and the unit after it is read as ordinary text on the
    // next pass. A backslash at the very end is kept too.
    if (c == u'\\' && more(at + 1)) {
      char16 resolved = 0;
      switch (at[1]) {
        case u'\\': resolved = u'\\'; break;
        case u'"': resolved = u'"'; break;
        case u'n': resolved = u'\n'; break;
        case u'r': resolved = u'\r'; break;
        case u't': resolved = u'\t'; break;
        case u'\'': resolved = u'\''; break;
        default: break;
      }
      if (resolved != 0) {
        out.AppendChar(resolved);
        at += 2;
        continue;
      }
    }
    out.AppendChar(c);
    ++at;
  }
  // The count covers both quotes and the escapes as written: "a\tb" in quotes is 6 units read and
  // 3 stored. Without a closing quote the result is false, but the text and the count up to the
  // end are still given.
  if (charsRead != nullptr) *charsRead = static_cast<int32>(at - openingQuote);
  return closed;
}

bool ReadToken(const char16** cursor, WideString* token) {
  if (cursor == nullptr || *cursor == nullptr) return false;
  const char16* at = *cursor;
  while (IsWhiteSpace(*at)) ++at;
  if (*at == 0) {
    *cursor = at;
    return false;
  }
  // Quotes group words only at the start of a token, and an unclosed quote takes the rest of the
  // text. Units right after the closing quote begin the next token.
  if (*at == u'"') {
    int32 read = 0;
    ReadQuotedString(at, *token, &read);
    *cursor = at + read;
    return true;
  }
  const char16* start = at;
  while (*at != 0 && !IsWhiteSpace(*at)) ++at;
  token->Clear();
  token->AppendUnits(start, static_cast<int32>(at - start));
  *cursor = at;
  return true;
}

bool ParseNamedFloat(const char16* text, const char16* fieldName, float* out) {
  const char16* value = FindNamedField(text, fieldName);
  if (value == nullptr) return false;
  *out = TextToFloat(value);
  return true;
}

bool ParseNamedUint8(const char16* text, const char16* fieldName, uint8* out) {
  const char16* value = FindNamedField(text, fieldName);
  if (value == nullptr) return false;
  // The range is limited before the cast: 300 gives 255, where the cast alone would wrap it to 44,
  // and -5 gives 0.
  const int32 number = TextToInt32(value);
  *out = static_cast<uint8>(number < 0 ? 0 : (number > 255 ? 255 : number));
  return true;
}

WideString ReadElementIdentity(const WideString& value, const WideString& field) {
  WideString needle(field);
  needle.AppendChar(kElementFieldSeparator);
  const int32 at = value.Find(needle, CaseMode::Insensitive);
  WideString identity;
  if (at < 0) return identity;
  const char16* start = value.Chars() + at + needle.Len();
  const char16* end = start;
  // A quoted value runs to the next quote, with no escapes; an unquoted one stops at the first
  // unit that is not alphanumeric or an underscore, so "Item_3)" gives "Item_3". An empty result
  // can mean a missing field or an empty value.
  if (*start == u'"') {
    ++start;
    end = start;
    while (*end != 0 && *end != u'"') ++end;
  } else {
    while (IsAlphanumeric(*end) || *end == u'_') ++end;
  }
  identity.AppendUnits(start, static_cast<int32>(end - start));
  return identity;
}

bool ConfigKeyName(const char16* key, NameValue* out, NameMode mode) {
  // A number suffix takes at most 11 units beyond the name's own limit; the name reader stops
  // at the text's end, so a longer text is cut to one unit too many and refused.
  constexpr int32 kMaxUnits = NameValue::kMaxTextUnits + 11;
  NameValue name;
  if (!NameValue::TryFromUnits(key, kMaxUnits + 1, mode, &name)) return false;
  // In find mode an unknown text gives the empty name, which only the empty text names.
  if (mode == NameMode::kFind && name.IsNone() && key != nullptr && key[0] != 0 &&
      StringCompareNoCase(key, u"None") != 0) {
    return false;
  }
  *out = name;
  return true;
}

bool IsQuotedText(const WideString& text) {
  const int32 n = text.Len();
  // The length test keeps a single quote mark from counting as both the opening and the closing
  // one.
  return n >= 2 && text.Chars()[0] == u'"' && text.Chars()[n - 1] == u'"';
}

void SplitCommandLine(const char16* text, GrowableArray<WideString>* tokens,
                      GrowableArray<WideString>* switches) {
  const char16* cursor = text;
  WideString token;
  while (ReadToken(&cursor, &token)) {
    // Quotes are already gone here, so a quoted token that begins with a dash is a switch too.
    // Switches go into both lists without the dash: run -Fast "a b" gives the tokens run, Fast and
    // a b, and the switch Fast.
    if (token.Chars()[0] == u'-') {
      WideString name = token.DropFirst(1);
      switches->Add(name);
      tokens->Add(std::move(name));
    } else {
      tokens->Add(token);
    }
  }
}

}  // namespace keel

// The text form of configuration files: writing a key line so that the parser reads it back
// unchanged. The parsers themselves are IniDocument::CombineText and IniDocument::ParseText.
//
// Format: "[Section]" lines open sections (names without case); "key=value" lines add values
// (white space around both trimmed; a value starting with a double quote is read as a quoted
// string with backslash escapes); lines starting with ";" are comments; lines before the
// first section, and lines without "=", are ignored. With CombineText a key may be preceded
// by "~" and one action: "+" add unless identical, "." add, "-" remove that value, "!" remove
// every value of the key, "@" set the element key of the key, "*" the same for sections whose
// names end with the current section's name; no action replaces the key's latest value.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The marker that starts a file naming, on the rest of its first line, a base file loaded
// before it.
inline constexpr const char16* kBaseFileMarker = u"#+";

// The parser's rule for a section header: a line (without its break) that, once trailing
// white space is cut, starts with "[" and ends with "]". Gives where the name lies in line.
bool IniSectionHeaderName(const char16* line, int32 units, int32* nameStart, int32* nameUnits);
bool IniSectionHeaderName(const WideString& line, WideString* name);

// A key line as the readers take it: the key with the blanks around it cut, the action before
// it (0 for none; only when combining, after an optional "~"), and the value's units with the
// blanks around them cut (a quoted value is not unquoted here).
struct IniKeyLine {
  const char16* keyBegin = nullptr;
  const char16* keyEnd = nullptr;
  char16 action = 0;
  const char16* valueBegin = nullptr;
  const char16* valueEnd = nullptr;
};
// Whether [begin, end), a line without its break that is no section header, is a key line:
// not blank, not a comment, holding "=". combine reads the action prefixes.
bool ReadIniKeyLine(const char16* begin, const char16* end, bool combine, IniKeyLine* out);
// Whether a value stored under key is read back under the same key, by the plain reader and by
// the combining one, whatever the value: false for a key that starts with an action, "~", ";"
// or "[", holds "=" or a line break, or starts or ends with white space.
bool KeyReadsBackAsItself(const char16* key);

// Appends "key=value" and the line break (CR LF by default); the value is written inside double
// quotes, escaped, when it would not read back unchanged otherwise.
void AppendKeyValueLine(WideString& out, const WideString& key, const WideString& value,
                        const char16* lineBreak = u"\r\n");
WideString MakeKeyValueLine(const WideString& key, const WideString& value);
// Whether AppendKeyValueLine quotes the value.
bool KeyValueNeedsQuotes(const WideString& value);
// Removes every line break (CR LF, LF or CR) at the end of text.
void TrimTrailingLineBreaks(WideString& text);
// Trims text's trailing line breaks, then appends a line break, the key line and one more.
void AppendKeyLineBlock(WideString& text, const WideString& key, const WideString& value);

}  // namespace keel

// The text of configuration files as their bytes hold it: bytes that are not UTF-8 are kept as
// escape units, so that a save writes back, byte for byte, what it did not change.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The units that stand for single bytes: 0xDC00 + the byte, for the bytes 0x80 to 0xFF. Alone
// (after no high surrogate), such a unit is no text a well-formed file can give.
inline constexpr char16 kFirstByteEscape = 0xDC80;
inline constexpr char16 kLastByteEscape = 0xDCFF;

// How a file's bytes hold its text, so that a save writes it back the same way: the encoding
// its byte-order mark names (UTF-8 without one) and the line break of the lines a save adds.
enum class ConfigTextEncoding : uint8 { kUtf8, kUtf8WithMark, kUtf16LittleEndian, kUtf16BigEndian };
struct ConfigTextForm {
  ConfigTextEncoding encoding = ConfigTextEncoding::kUtf8;
  // The file's first line break: "\r\n", "\n" or "\r"; CR LF for a text without any.
  const char16* lineBreak = u"\r\n";
};
// The first line break of text, as ConfigTextForm::lineBreak holds it.
const char16* FirstLineBreakOf(const WideString& text);
// Whether text's last unit ends a line: CR, LF or a zero unit (a block of zeros is what a power
// loss leaves; the readers end a line there). False for the empty text.
bool EndsWithLineBreak(const WideString& text);
// Appends text with each CR LF in it (every line break the writers make) made lineBreak.
void AppendWithLineBreaks(WideString& out, const WideString& text, const char16* lineBreak);

// The text of a file's bytes, decoded by its byte-order mark as TextFromFileBytes does, except
// that in a UTF-8 file every byte that is not part of a well-formed sequence, and every byte of
// a sequence the library reads as "?" (U+FFFE, U+FFFF), becomes its escape unit. When given,
// undecodableLines receives, in order and once each, the lines (from 1; a line ends at CR LF,
// LF, CR or a zero byte) that hold such a byte.
// When given, form receives the bytes' encoding and the text's first line break.
void ConfigTextFromBytes(WideString* out, const uint8* bytes, int32 size, GrowableArray<int32>* undecodableLines,
                         ConfigTextForm* form = nullptr);
// The bytes of text in the encoding, appended to out, a byte-order mark first where the
// encoding has one. In UTF-8 an escape unit that follows no high surrogate gives the byte it
// stands for, and every other unit is converted as SaveTextToFile converts it; in UTF-16 every
// unit is written as it stands.
void ConfigTextToBytes(const WideString& text, GrowableArray<uint8>* out,
                       ConfigTextEncoding encoding = ConfigTextEncoding::kUtf8);

// The file's text as ConfigTextFromBytes gives it (its form into form, when given); false,
// with *out unchanged, when the file cannot be read. The lines holding bytes that are not
// UTF-8 are logged, once per file and line in the process's life, with the file's name and
// the line's number.
bool LoadConfigFileBytesAsText(const char16* fileName, WideString* out, ConfigTextForm* form = nullptr);
// Replaces the file with the bytes ConfigTextToBytes gives in the encoding (through a temporary
// file renamed over it, as SaveTextToFile does); false when it fails.
bool SaveConfigTextToFile(const WideString& text, const char16* fileName,
                          ConfigTextEncoding encoding = ConfigTextEncoding::kUtf8);

}  // namespace keel

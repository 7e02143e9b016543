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

// The text of a file's bytes, decoded by its byte-order mark as TextFromFileBytes does, except
// that in a UTF-8 file every byte that is not part of a well-formed sequence, and every byte of
// a sequence the library reads as "?" (U+FFFE, U+FFFF), becomes its escape unit. When given,
// undecodableLines receives, in order and once each, the lines (from 1; a line ends at CR LF,
// LF, CR or a zero byte) that hold such a byte.
void ConfigTextFromBytes(WideString* out, const uint8* bytes, int32 size, GrowableArray<int32>* undecodableLines);
// The UTF-8 bytes of text, appended to out: an escape unit that follows no high surrogate
// gives the byte it stands for; every other unit is converted as SaveTextToFile converts it.
void ConfigTextToBytes(const WideString& text, GrowableArray<uint8>* out);

// The file's text as ConfigTextFromBytes gives it; false, with *out unchanged, when the file
// cannot be read. The lines holding bytes that are not UTF-8 are logged, once per file and
// line in the process's life, with the file's name and the line's number.
bool LoadConfigFileBytesAsText(const char16* fileName, WideString* out);
// Replaces the file with the bytes ConfigTextToBytes gives (through a temporary file renamed
// over it, as SaveTextToFile does); false when it fails.
bool SaveConfigTextToFile(const WideString& text, const char16* fileName);

}  // namespace keel

/*
 * Turns the bytes of a configuration file into UTF-16 text and back, keeping bytes that are not
 * UTF-8. Loading picks the encoding from the mark at the start, holds each undecodable byte as a
 * lone unit of 0xDC00 plus the byte, and logs the lines where that happened. Saving turns such
 * units back into their bytes. A caller that passes a form gets the encoding and the first line
 * break, which it needs to write the file back in the same shape.
 */
#include "keel/config/config_file_text.h"

#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_conversion.h"
#include "keel/containers/hash_set.h"
#include "keel/files/whole_file_io.h"
#include "keel/strings/file_text.h"
#include "keel/strings/string_key_rules.h"

namespace keel {
namespace {

bool IsContinuation(uint8 byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at bytes[0] (of count bytes left) and its code
// point; 0 when none starts there.
int32 SequenceAt(const uint8* bytes, int32 count, uint32* codePoint) {
  const uint8 lead = bytes[0];
  int32 length = 0;
  uint8 low = 0x80;  // the bounds of the second byte, which rule out overlong forms, encoded
  uint8 high = 0xBF;  // surrogates and values beyond U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The count is tested first, so a sequence cut off by the end of the file is never read past.
  if (count < length || bytes[1] < low || bytes[1] > high) return 0;
  for (int32 i = 2; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
  }
  // The shift leaves the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. E2
  // 82 AC gives 0x2, then 0x82, then 0x20AC.
  uint32 value = lead & (0x7F >> length);
  for (int32 i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
  // The library's converters read these as "?": kept as bytes, they survive a save.
  if (value == 0xFFFE || value == 0xFFFF) return 0;
  *codePoint = value;
  return length;
}

void DecodeUtf8KeepingBytes(GrowableArray<char16>& units, const uint8* bytes, int32 size,
                            GrowableArray<int32>* undecodableLines) {
  int32 line = 1;
  bool afterCarriageReturn = false;
  for (int32 at = 0; at < size;) {
    const uint8 byte = bytes[at];
    if (byte < 0x80) {
      units.Add(char16(byte));
      // The line count follows the readers' rule for breaks.
      if (byte == '\n') {
        // The "\n" of a "\r\n" pair adds nothing, since its "\r" was already counted.
        if (!afterCarriageReturn) ++line;
      } else if (byte == '\r' || byte == 0) {
        ++line;
      }
      afterCarriageReturn = byte == '\r';
      ++at;
      continue;
    }
    afterCarriageReturn = false;
    uint32 codePoint = 0;
    const int32 length = SequenceAt(bytes + at, size - at, &codePoint);
    if (length == 0) {
      // The byte is at least 0x80 here, so the unit lies in 0xDC80 to 0xDCFF; 0xFF becomes 0xDCFF.
      // Decoded text has low surrogates otherwise only after a high one, which is how
      // ConfigTextToBytes tells them apart.
      units.Add(char16(0xDC00 + byte));
      // Line numbers only rise, so comparing with the last entry is enough to list each line once.
      if (undecodableLines != nullptr && (undecodableLines->Count() == 0 || (*undecodableLines)[undecodableLines->Count() - 1] != line)) {
        undecodableLines->Add(line);
      }
      // Only one byte is passed over, so a good character right after a broken sequence is still
      // decoded.
      ++at;
      continue;
    }
    if (codePoint >= 0x10000) {
      // U+1F480 less 0x10000 is 0xF480, which splits into 0xD83D and 0xDC80.
      units.Add(char16(0xD800 + ((codePoint - 0x10000) >> 10)));
      units.Add(char16(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
      units.Add(char16(codePoint));
    }
    at += length;
  }
}

bool IsHighSurrogate(char16 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The lines already reported, by "<line>:<file>", so that a file read again (every load, reload
// and key update reads it) is not reported again. Reports stop once this many are kept.
constexpr int32 kMaxReportedLines = 4096;

void ReportUndecodableLines(const char16* fileName, const GrowableArray<int32>& lines) {
  static Lock lock;
  // Allocated once and never deleted, so the record lasts as long as the process.
  static HashSet<WideString>* reported = new HashSet<WideString>();
  for (const int32 line : lines) {
    WideString key;
    key.AppendInt(line);
    key.AppendChar(u':');
    key.AppendUnits(fileName, static_cast<int32>(WideString(fileName).Len()));
    {
      // The test and the insertion share one hold of the lock, so of two threads reading the same
      // file only one reports a line. The lock is released before logging.
      ScopedLock held(lock);
      if (reported->Count() >= kMaxReportedLines || reported->Contains(key)) continue;
      reported->Add(key);
    }
    KEEL_LOG(ConfigLog, 3,
             u"The configuration file %s holds bytes that are not UTF-8 on line %d; they are read as they are and "
             u"written back unchanged",
             fileName, line);
  }
}

}  // namespace

// Text without a break counts as "\r\n". A "\r" is looked at together with the unit after it, so
// "a\r\nb" gives "\r\n" and "a\rb" gives "\r".
const char16* FirstLineBreakOf(const WideString& text) {
  const char16* units = text.Chars();
  for (int32 i = 0; i < text.Len(); ++i) {
    if (units[i] == u'\n') return u"\n";
    if (units[i] == u'\r') return i + 1 < text.Len() && units[i + 1] == u'\n' ? u"\r\n" : u"\r";
  }
  return u"\r\n";
}

bool EndsWithLineBreak(const WideString& text) {
  if (text.IsEmpty()) return false;
  const char16 last = text.Chars()[text.Len() - 1];
  return last == u'\n' || last == u'\r' || last == 0;
}

// Only "\r\n" pairs are replaced; a lone "\r" or "\n" is copied as it stands. A lineBreak other
// than "\r\n" must be a single unit, because only its first is written.
void AppendWithLineBreaks(WideString& out, const WideString& text, const char16* lineBreak) {
  if (lineBreak[0] == u'\r' && lineBreak[1] == u'\n') {
    out.AppendUnits(text.Chars(), text.Len());
    return;
  }
  const char16* units = text.Chars();
  const int32 count = text.Len();
  int32 runStart = 0;
  for (int32 i = 0; i + 1 < count; ++i) {
    if (units[i] != u'\r' || units[i + 1] != u'\n') continue;
    out.AppendUnits(units + runStart, i - runStart);
    out.AppendChar(lineBreak[0]);
    runStart = i + 2;
    // Together with the loop's own step this passes both units of the pair.
    ++i;
  }
  out.AppendUnits(units + runStart, count - runStart);
}

void ConfigTextFromBytes(WideString* out, const uint8* bytes, int32 size, GrowableArray<int32>* undecodableLines,
                         ConfigTextForm* form) {
  const bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  const bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  const bool marked8 = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  if (form != nullptr) {
    form->encoding = little   ? ConfigTextEncoding::kUtf16LittleEndian
                     : big    ? ConfigTextEncoding::kUtf16BigEndian
                     : marked8 ? ConfigTextEncoding::kUtf8WithMark
                               : ConfigTextEncoding::kUtf8;
  }
  // The UTF-16 forms and empty input leave undecodableLines untouched.
  if (size <= 0 || little || big) {
    TextFromFileBytes(out, bytes, size);
  } else {
    out->Clear(0);
    const int32 skip = marked8 ? 3 : 0;
    if (skip < size) {
      GrowableArray<char16>& units = out->CharArray();
      // Decoding never yields more units than bytes (four bytes make two units, a kept byte one),
      // so this holds the text and its closing zero.
      units.SetCapacityExact(size - skip + 1);
      DecodeUtf8KeepingBytes(units, bytes + skip, size - skip, undecodableLines);
      units.Add(0);
    }
  }
  if (form != nullptr) form->lineBreak = FirstLineBreakOf(*out);
}

// Appends to out, keeping what it already holds. The mark is written even for empty text.
void ConfigTextToBytes(const WideString& text, GrowableArray<uint8>* out, ConfigTextEncoding encoding) {
  const char16* units = text.Chars();
  const int32 count = text.Len();
  if (encoding == ConfigTextEncoding::kUtf16LittleEndian || encoding == ConfigTextEncoding::kUtf16BigEndian) {
    const bool little = encoding == ConfigTextEncoding::kUtf16LittleEndian;
    const int32 at = out->Count();
    out->AppendUnset(2 + 2 * count);
    uint8* bytes = out->Data() + at;
    bytes[0] = little ? 0xFF : 0xFE;
    bytes[1] = little ? 0xFE : 0xFF;
    for (int32 i = 0; i < count; ++i) {
      const char16 unit = units[i];
      bytes[2 + 2 * i] = static_cast<uint8>(little ? unit & 0xFF : unit >> 8);
      bytes[3 + 2 * i] = static_cast<uint8>(little ? unit >> 8 : unit & 0xFF);
    }
    return;
  }
  if (encoding == ConfigTextEncoding::kUtf8WithMark) {
    for (const uint8 byte : {0xEF, 0xBB, 0xBF}) out->Add(byte);
  }
  int32 runStart = 0;
  // Encodes the ordinary units from runStart up to end, measuring first so that the exact room is
  // added. The write position is taken after the array has grown, as growing may move its data.
  auto flushRun = [&](int32 end) {
    if (end <= runStart) return;
    int32 length = 0;
    Utf16ToUtf8Length(&length, 0x7fffffff, units + runStart, end - runStart);
    const int32 at = out->Count();
    out->AppendUnset(length);
    char8* cursor = reinterpret_cast<char8*>(out->Data() + at);
    Utf16ToUtf8(&cursor, length, units + runStart, end - runStart);
  };
  for (int32 i = 0; i < count; ++i) {
    const char16 unit = units[i];
    // A unit after a high surrogate is the second half of a pair: 0xDC80 in U+1F480 must not be
    // written as the byte 0x80.
    if (unit < kFirstByteEscape || unit > kLastByteEscape || (i > 0 && IsHighSurrogate(units[i - 1]))) continue;
    flushRun(i);
    out->Add(static_cast<uint8>(unit - 0xDC00));
    runStart = i + 1;
  }
  // Writes what follows the last kept byte, or the whole text if there was none.
  flushRun(count);
}

bool LoadConfigFileBytesAsText(const char16* fileName, WideString* out, ConfigTextForm* form) {
  GrowableArray<uint8> bytes;
  // On failure out and form keep their earlier values.
  if (!LoadFileToBytes(fileName, &bytes)) return false;
  GrowableArray<int32> lines;
  ConfigTextFromBytes(out, bytes.Data(), bytes.Count(), &lines, form);
  if (lines.Count() > 0) ReportUndecodableLines(fileName, lines);
  return true;
}

// Line breaks are written as they stand in text. Passing the encoding that loading put in the form
// keeps the file's mark.
bool SaveConfigTextToFile(const WideString& text, const char16* fileName, ConfigTextEncoding encoding) {
  GrowableArray<uint8> bytes;
  ConfigTextToBytes(text, &bytes, encoding);
  return SaveBytesToFile(bytes.Data(), bytes.Count(), fileName);
}

}  // namespace keel

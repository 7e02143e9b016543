#include "keel/strings/string_serial_form.h"

#include <emmintrin.h>

#include <algorithm>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/name_value.h"
#include "keel/base/text_conversion.h"
#include "keel/strings/internal/serial_loads.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

constexpr int32 kLengthInvalid = -2147483647 - 1;
// 8-bit texts are converted through a stack buffer of this many bytes.
constexpr int32 kChunkUnits = 512;

// The index of the first unit equal to unit, or n; eight units at a time.
int32 FindUnit(const char16* data, int32 n, char16 unit) {
  const __m128i needle = _mm_set1_epi16(static_cast<int16>(unit));
  int32 i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, needle));
    if (mask != 0) return i + __builtin_ctz(static_cast<uint32>(mask)) / 2;
  }
  for (; i < n; ++i) {
    if (data[i] == unit) return i;
  }
  return n;
}

// Copies n units with the two bytes of each exchanged; to may be from.
void SwapUnitBytes(char16* to, const char16* from, int32 n) {
  int32 i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8)));
  }
  for (; i < n; ++i) to[i] = static_cast<char16>((from[i] >> 8) | (from[i] << 8));
}

// Reads n UTF-16 units (n >= 1) into out, which is empty; false when the stream failed.
bool LoadWide(SerialStream& stream, WideString& out, int32 n) {
  GrowableArray<char16>& units = out.CharArray();
  if (!serial_internal::LoadElements(stream, units, n)) return false;
  char16* data = units.Data();
  if (stream.IsByteSwapping()) SwapUnitBytes(data, data, n);
  data[n - 1] = 0;
  const int32 mark = FindUnit(data, n, 0xFFFF);
  if (mark != n) {
    // A 0xFFFF unit ends the text: it becomes 0 and the text is cut at its first zero.
    data[mark] = 0;
    const int32 kept = FindUnit(data, n, 0);
    if (kept == 0) {
      out.Clear();
    } else {
      units.RemoveAt(kept + 1, n - kept - 1);
    }
  }
  return true;
}

// Reads n 8-bit characters (n >= 1) and widens them into out, which is empty. The bytes pass
// through a small buffer on the stack, so the only block is the string's own.
bool LoadNarrow(SerialStream& stream, WideString& out, int32 n) {
  const int64 remaining = stream.RemainingBytes();
  if (remaining >= 0 && n > remaining) {
    stream.MarkOverrun();
    return false;
  }
  GrowableArray<char16>& units = out.CharArray();
  // Unknown remaining bytes: the block grows only with the bytes that arrive.
  if (remaining >= 0) units.SetCapacityExact(n);
  uint8 chunk[kChunkUnits];
  for (int32 done = 0; done < n;) {
    const int32 step = std::min(n - done, kChunkUnits);
    stream.Serialize(chunk, step);
    if (stream.HasError()) return false;
    const int32 first = units.AppendUnset(step);
    NarrowToWideCopy(units.Data() + first, step, chunk, step, u'?');
    done += step;
  }
  units.Data()[n - 1] = 0;
  return true;
}

void LoadString(SerialStream& stream, WideString& text) {
  int32 length = 0;
  stream.SerializeInt32(length);
  if (stream.HasError()) return;
  if (length == kLengthInvalid) {
    stream.MarkFailed();
    KEEL_LOG(SystemLog, kLogLevelError, u"Invalid string length in a serial stream");
    return;
  }
  const bool wide = length < 0;
  const int32 n = wide ? -length : length;
  const int64 limit = stream.GetMaxSerializeSize();
  if (limit > 0 && n > limit) {
    stream.MarkFailed();
    KEEL_LOG(SystemLog, kLogLevelError, u"String of %d units over the serial size limit %lld", n,
             static_cast<long long>(limit));
    return;
  }
  if (n == 0) {
    text.Clear();
    return;
  }
  // Read into a string of its own, so that a failed read leaves the target as it was.
  WideString loaded;
  if (!(wide ? LoadWide(stream, loaded, n) : LoadNarrow(stream, loaded, n))) {
    if (stream.HasOverrun()) {
      KEEL_LOG(SystemLog, kLogLevelError, u"String of %d units past the end of a serial stream",
               n);
    }
    return;
  }
  if (loaded.Count() <= 1) loaded.Clear();
  text = std::move(loaded);
}

void SaveString(SerialStream& stream, WideString& text) {
  stream.CountBytes(int64{text.Count()} * 2, int64{text.Capacity()} * 2);
  const int32 count = text.IsEmpty() ? 0 : text.Count();
  const char16* units = text.Chars();
  if (!stream.IsForcingUtf16() && UnitsAreAscii(units, text.Len())) {
    int32 length = count;
    stream.SerializeInt32(length);
    // Every unit is ASCII, embedded zeros included: each becomes its own byte.
    char8 chunk[kChunkUnits];
    for (int32 done = 0; done < count;) {
      const int32 step = std::min(count - done, kChunkUnits);
      WideToNarrowCopy(chunk, step, units + done, step, '?');
      stream.Serialize(chunk, step);
      done += step;
    }
    return;
  }
  const int32 written = text.Len() + 1;  // the empty string writes its lone terminator
  int32 length = -written;
  stream.SerializeInt32(length);
  if (!stream.IsByteSwapping()) {
    stream.Serialize(const_cast<char16*>(units), int64{written} * 2);
    return;
  }
  GrowableArray<char16, 64> swapped;
  swapped.AppendUnset(written);
  SwapUnitBytes(swapped.Data(), units, written);
  stream.Serialize(swapped.Data(), int64{written} * 2);
}

}  // namespace

SerialStream& StringSerialize(SerialStream& stream, WideString& text) {
  if (stream.IsLoading()) {
    LoadString(stream, text);
  } else {
    SaveString(stream, text);
  }
  return stream;
}

SerialStream& NameValueSerialize(SerialStream& stream, NameValue& name) {
  if (!stream.IsLoading()) {
    WideString text = name.ToString();
    return StringSerialize(stream, text);
  }
  WideString text;
  StringSerialize(stream, text);
  if (stream.HasError()) return stream;
  if (!NameValue::TryFromUnits(text.Chars(), text.Len(), NameMode::kAdd, &name)) {
    stream.MarkFailed();
    KEEL_LOG(SystemLog, kLogLevelError, u"Name of %d units in a serial stream is too long",
             text.Len());
  }
  return stream;
}

void StringWritePaddedNarrow(const WideString& text, SerialStream& stream, int32 minLength) {
  KEEL_CHECK_MSG(!stream.IsLoading(), "a padded 8-bit text field is written only");
  const int32 length = text.Len();
  int32 width = std::max(length, minLength);
  stream.SerializeInt32(width);
  uint8 chunk[128];
  for (int32 done = 0; done < width;) {
    const int32 step = std::min<int32>(width - done, sizeof(chunk));
    for (int32 i = 0; i < step; ++i) {
      const int32 at = done + i;
      const char16 unit = at < length ? text.Chars()[at] : 0;
      chunk[i] = unit <= 0x7F ? static_cast<uint8>(unit) : static_cast<uint8>('?');
    }
    stream.Serialize(chunk, step);
    done += step;
  }
}

}  // namespace keel

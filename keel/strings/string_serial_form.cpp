#include "keel/strings/string_serial_form.h"

#include <algorithm>

#include "keel/diagnostics/log_formatted.h"
#include "keel/startup/log_channels.h"
#include "keel/strings/internal/serial_loads.h"
#include "keel/strings/name_value.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/text_conversion.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

constexpr int32 kLengthInvalid = -2147483647 - 1;

// Reads n UTF-16 units (n >= 1) into out, which is empty; false when the stream failed.
bool LoadWide(SerialStream& stream, WideString& out, int32 n) {
  GrowableArray<char16>& units = out.CharArray();
  if (!serial_internal::LoadElements(stream, units, n)) return false;
  char16* data = units.Data();
  if (stream.IsByteSwapping()) {
    for (int32 i = 0; i < n; ++i) data[i] = static_cast<char16>((data[i] >> 8) | (data[i] << 8));
  }
  data[n - 1] = 0;
  char16* mark = std::find(data, data + n, char16{0xFFFF});
  if (mark != data + n) {
    // A 0xFFFF unit ends the text: it becomes 0 and the text is cut at its first zero.
    *mark = 0;
    const int32 kept = static_cast<int32>(std::find(data, data + n, char16{0}) - data);
    if (kept == 0) {
      out.Clear();
    } else {
      units.RemoveAt(kept + 1, n - kept - 1);
    }
  }
  return true;
}

// Reads n 8-bit characters (n >= 1) and widens them into out, which is empty.
bool LoadNarrow(SerialStream& stream, WideString& out, int32 n) {
  GrowableArray<uint8, 128> bytes;
  if (!serial_internal::LoadElements(stream, bytes, n)) return false;
  bytes.Data()[n - 1] = 0;
  GrowableArray<char16>& units = out.CharArray();
  units.SetCapacityExact(n);
  units.AppendUnset(n);
  NarrowToWideCopy(units.Data(), n, bytes.Data(), n, u'?');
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
  const bool narrow =
      !stream.IsForcingUtf16() && std::all_of(units, units + text.Len(), [](char16 unit) {
        return unit <= 0x7F;
      });
  if (narrow) {
    int32 length = count;
    stream.SerializeInt32(length);
    if (count == 0) return;
    // Every unit is ASCII, embedded zeros included: each becomes its own byte.
    GrowableArray<uint8, 128> bytes;
    bytes.AppendUnset(count);
    for (int32 i = 0; i < count; ++i) bytes.Data()[i] = static_cast<uint8>(units[i]);
    stream.Serialize(bytes.Data(), count);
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
  for (int32 i = 0; i < written; ++i) {
    swapped.Data()[i] = static_cast<char16>((units[i] >> 8) | (units[i] << 8));
  }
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

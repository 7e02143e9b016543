// The text key forms: key strings through a 128-unit inline buffer, with or without a hash.
#include "keel/text/localization/text_key_serial_form.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/strings/serial_stream.h"

namespace keel {
namespace {

// The one int32 whose negation does not fit in an int32. It is written as a difference because
// 2147483648 is no int literal.
constexpr int32 kLengthInvalid = -2147483647 - 1;

}  // namespace

// Data() picks the storage from count_, so the count has to be set together with the storage
// returned here: 128 units stay inline, 129 go to the heap. Emptying the heap array first leaves
// no old units to carry over when it grows.
char16* CharBuffer128::Prepare(int32 n) {
  count_ = n;
  if (n <= kInlineUnits) return inline_;
  heap_.SetCount(0);
  heap_.SetCapacityExact(n);
  heap_.SetCount(n);
  return heap_.Data();
}

// A first pass finds the length and whether every unit fits 8 bits, since the count and its sign
// come before the text. For example "ab" gives 3 and three bytes, while two units with one above
// 0x7F give -3 and six bytes.
bool SerialStreamWriteChars(SerialStream& stream, const char16* text) {
  KEEL_CHECKF(stream.IsSaving(), "key strings are written by saving streams only");
  int32 length = 0;
  bool narrow = !stream.IsForcingUtf16();
  while (text[length] != 0) {
    if (text[length] > 0x7F) narrow = false;
    ++length;
  }
  int32 n = narrow ? length + 1 : -(length + 1);
  stream << n;
  if (narrow) {
    uint8 chunk[256];
    // Runs through index length so the terminator is written too: 300 characters go out as 256 and
    // then 45 bytes.
    for (int32 at = 0; at <= length;) {
      const int32 take = (length + 1 - at) < 256 ? (length + 1 - at) : 256;
      for (int32 i = 0; i < take; ++i) chunk[i] = static_cast<uint8>(text[at + i]);
      stream.Serialize(chunk, take);
      at += take;
    }
  } else {
    stream.Serialize(const_cast<char16*>(text), int64{length + 1} * 2);
  }
  return true;
}

bool SerialStreamReadCharsInline128(SerialStream& stream, CharBuffer128& out) {
  KEEL_CHECKF(stream.IsLoading(), "key strings are read by loading streams only");
  out.Clear();
  int32 n = 0;
  stream << n;
  if (stream.HasError()) return false;
  const bool wide = n < 0;
  // Must come before the negation below, which would overflow for this value.
  if (n == kLengthInvalid) {
    stream.MarkFailed();
    return false;
  }
  if (wide) n = -n;
  if (n == 0) return true;
  const int64 limit = stream.GetMaxSerializeSize();
  const int64 remaining = stream.RemainingBytes();
  const int64 bytes = wide ? int64{n} * 2 : int64{n};
  // Checked before Prepare, so a damaged length cannot cause a large allocation: -100 needs 200
  // bytes and fails when 150 remain. A limit of 0 or less, or a negative remainder, switches off
  // its half of the test.
  if ((limit > 0 && n > limit) || (remaining >= 0 && bytes > remaining)) {
    stream.MarkOverrun();
    return false;
  }
  char16* units = out.Prepare(n);
  if (wide) {
    stream.Serialize(units, bytes);
  } else {
    uint8 chunk[256];
    for (int32 at = 0; at < n && !stream.HasError();) {
      const int32 take = (n - at) < 256 ? (n - at) : 256;
      stream.Serialize(chunk, take);
      for (int32 i = 0; i < take; ++i) {
        units[at + i] = chunk[i] < 0x80 ? static_cast<char16>(chunk[i]) : char16{'?'};
      }
      at += take;
    }
  }
  if (stream.HasError()) {
    out.Clear();
    return false;
  }
  // Overwrites whatever was stored last, so three units "abc" without a terminator read as "ab".
  units[n - 1] = 0;
  if (n > CharBuffer128::kInlineUnits) {
    KEEL_LOG(LocalizationStreamLog, kLogLevelVeryVerbose,
             u"Key string of %d units read past its %d inline units: %ls", n,
             CharBuffer128::kInlineUnits, units);
  }
  return true;
}

bool SerializeTextKey(SerialStream& stream, PooledTextKey& key, TextKeyForm form,
                      bool* storedHashDiffers) {
  if (storedHashDiffers != nullptr) *storedHashDiffers = false;
  if (stream.IsSaving()) {
    if (form != TextKeyForm::kString) {
      uint32 hash = key.hash;
      stream.SerializeInt32(hash);
    }
    return SerialStreamWriteChars(stream, key.chars);
  }
  uint32 storedHash = 0;
  if (form != TextKeyForm::kString) stream.SerializeInt32(storedHash);
  CharBuffer128 buffer;
  if (stream.HasError() || !SerialStreamReadCharsInline128(stream, buffer)) return false;
  // A zero inside the text ends the key.
  int32 length = 0;
  const char16* chars = buffer.Data();
  while (length < buffer.Length() && chars[length] != 0) ++length;
  if (length == 0) {
    key = PooledTextKey();
  } else {
    PooledTextKey loaded;
    uint32 hash = 0;
    // The pool works out the hash itself; the stored one is only compared, and key is assigned
    // last so that failures leave it alone.
    loaded.chars = GetKeyStringPool()->FindOrAddChars(chars, length, &hash);
    loaded.hash = hash;
    if (form == TextKeyForm::kHashKept && storedHashDiffers != nullptr) {
      *storedHashDiffers = hash != storedHash;
    }
    key = loaded;
  }
  return true;
}

}  // namespace keel

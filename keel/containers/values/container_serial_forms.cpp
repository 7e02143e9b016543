/*
 * Reads and writes container counts, refusing unusable ones on loading, and defines the forms of
 * string arrays, text-number pairs and name-keyed maps. Each form passes its bounds and an element
 * routine to the shared templates, which call SerializeContainerCount before touching any element.
 */
#include "keel/containers/values/container_serial_forms.h"

#include "keel/base/check.h"

namespace keel {

bool SerializeContainerCount(SerialStream& stream, int32& count, SerialCountBounds bounds) {
  // Saving applies no bounds and returns true even if the write failed.
  if (!stream.IsLoading()) {
    stream.SerializeInt32(count);
    return true;
  }
  if (stream.HasError()) return false;
  stream.SerializeInt32(count);
  if (stream.HasError()) return false;
  // A negative count is damaged data, not a reason to stop the process.
  if (count < 0) {
    stream.MarkFailed();
    return false;
  }
  // Tested before the bytes left, so the memory limit holds even when the remaining size is
  // negative and the next test is skipped.
  if (stream.EnforcesSizeLimits() &&
      !KEEL_ENSURE_MSG(count <= bounds.limitedCount, "container count over the stream's size limit")) {
    stream.MarkOverrun();
    return false;
  }
  const int64 remaining = stream.RemainingBytes();
  // Widened first because a large count times minBytes can overflow int32. With minBytes 8, a
  // count of 3 needs 24 bytes and fails if 20 remain.
  if (remaining >= 0 && int64{count} * bounds.minBytes > remaining) {
    stream.MarkOverrun();
    return false;
  }
  return true;
}

SerialStream& StringArraySerialize(SerialStream& stream, GrowableArray<WideString>& array) {
  return SerializeArrayForm(stream, array, ElementCountBounds(4, sizeof(WideString)),
                            [](SerialStream& s, WideString& text) { s << text; });
}

SerialStream& SerializeStringInt32PairArray(SerialStream& stream, GrowableArray<StringInt32Pair>& array) {
  // At least 4 bytes for the string, as in the string array, plus 4 for the number.
  return SerializeArrayForm(stream, array, ElementCountBounds(8, sizeof(StringInt32Pair)),
                            [](SerialStream& s, StringInt32Pair& pair) {
                              s << pair.text;
                              s.SerializeInt32(pair.value);
                            });
}

SerialStream& SerializeNameKeyed(SerialStream& stream, HashMap<NameValue, WideString>& map) {
  using Map = HashMap<NameValue, WideString>;
  return SerializeMapForm(stream, map, SetCountBounds<Map>(8), false,
                          [](SerialStream& s, NameValue& name, WideString& text) { s << name << text; });
}

}  // namespace keel

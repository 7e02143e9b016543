// The serial form of strings and names, the form every saved text takes in a SerialStream, and
// the fixed-width 8-bit text field.
#pragma once

#include "keel/base/types.h"

namespace keel {

class SerialStream;
class WideString;
struct NameValue;

// A signed 32-bit length L in the stream's byte order, then the text with its terminator:
//   L = 0: the empty string, nothing follows;
//   L > 0: L 8-bit characters (saved when every unit is ASCII and UTF-16 is not forced);
//   L < 0: -L UTF-16 units in the stream's byte order;
//   L = 1 or -1 (a lone terminator) also loads as the empty string; -2^31 is invalid.
// Loading forces the last unit to 0, turns bytes of 0x80 and above into "?", and cuts a UTF-16
// text at its first zero when it holds a 0xFFFF unit. An invalid length, one above the stream's
// maximum serialize size or one longer than the bytes the stream still holds marks the stream
// failed (logged at level 2 on SystemLog) and leaves the string as it was; so does a failed
// read. Saving never changes the string.
SerialStream& StringSerialize(SerialStream& stream, WideString& text);

// A name as the string form of its text (NameValue::ToString). A loaded text too long to be a
// name marks the stream failed; a failed load leaves the name as it was.
SerialStream& NameValueSerialize(SerialStream& stream, NameValue& name);

// Saving only: w = max(length, minLength) as a 32-bit value, then each unit as one byte ("?"
// outside ASCII), then zero bytes up to w bytes in all.
void StringWritePaddedNarrow(const WideString& text, SerialStream& stream, int32 minLength);

}  // namespace keel

// The versions of the serialized form of texts: the id under which a stream records the
// version of text serialization, its latest number, and the format versions that gate fields.
#pragma once

#include "keel/base/types.h"
#include "keel/base/unique_id.h"

namespace keel {

// The id of text serialization's version number; the first call registers the latest number.
const UniqueId& TextSerializationVersionId();
inline constexpr int32 kLatestTextSerializationVersion = 42;

// Text serialization versions at which fields were added.
inline constexpr int32 kTextVersionArgRecordType = 5;
inline constexpr int32 kTextVersionAlwaysSign = 21;
inline constexpr int32 kTextVersionInvariantString = 32;
inline constexpr int32 kTextVersionParseFlags = 39;
inline constexpr int32 kTextVersionCurrencyMinorUnits = 41;
inline constexpr int32 kTextVersionEnumArgumentValue = 42;

// Format versions of the stream at which text fields were added.
inline constexpr int32 kFormatVersionLegacyTextKey = 226;
inline constexpr int32 kFormatVersionTextKind = 368;
inline constexpr int32 kFormatVersionCurrencyCode = 389;
inline constexpr int32 kFormatVersionDateTimeZone = 422;
inline constexpr int32 kFormatVersionArgRecordName = 488;
// The format version a stream should carry to save texts in their current form.
inline constexpr int32 kLatestTextFormatVersion = kFormatVersionArgRecordName;

}  // namespace keel

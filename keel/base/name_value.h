// NameValue: a name interned in the process-wide name table, with a number, compared and hashed
// as two integers. Names compare without ASCII case; each spelling keeps its own text.
#pragma once

#include "keel/base/types.h"

namespace keel {

class WideString;

// Identifier of a name: the same for every spelling that differs only in ASCII case; 0 is
// the empty name.
uint32 NameIdHash(uint32 nameId);

enum class NameMode : int32 {
  kFind = 0,  // a text the table does not hold gives the empty name
  kAdd = 1,   // a text the table does not hold is added
};

// A name is {identifier, spelling entry, number}: two names are equal when their identifiers
// and numbers are equal. A text that ends in "_" and a decimal number without leading zeros
// (after at least one other unit) is split: "Door_3" is the name "Door" with number 4, its
// text again "Door_3"; number 0 means no number, so "Door" and "Door_0" differ. The empty
// text, "None" (any case) and the all-zero value are the empty name.
//
// The table is safe for lookups and additions from any thread; entries are never removed.
struct NameValue {
  uint32 id = 0;     // identity: equal for equal names (without case)
  uint32 entry = 0;  // the spelling's entry in the table, which holds its text
  int32 number = 0;

  // Texts of kMaxTextUnits units or more (after the number is split off) are a checked error.
  static constexpr int32 kMaxTextUnits = 1024;

  // A null text gives the empty name.
  static NameValue FromText(const char16* text, NameMode mode = NameMode::kAdd);
  // The 8-bit twin: bytes of 0x80 and above become "?".
  static NameValue FromNarrowText(const char8* text, NameMode mode = NameMode::kAdd);
  // The units of a string up to its first zero.
  static NameValue FromString(const WideString& text, NameMode mode = NameMode::kAdd);
  // length units of text (length >= 0); a zero unit ends the text early.
  static NameValue FromUnits(const char16* text, int32 length, NameMode mode = NameMode::kAdd);
  // FromUnits for text from outside: false, with *out unchanged, for a text too long to be a
  // name, instead of the checked error.
  static bool TryFromUnits(const char16* text, int32 length, NameMode mode, NameValue* out);

  // Names at fixed indices of the table, with number 0. An index the table does not define
  // is a checked error. 0 is the empty name; 2, 4 and 6 have increasing identifiers; 211 is
  // "All", 257 "Zlib", 258 "Gzip", 259 "LZ4", 355 "Warning" and 356 "Error".
  static NameValue FromPredefined(int32 predefinedIndex);
  // Whether nameId is the identifier of that predefined name.
  static bool IsPredefined(uint32 nameId, int32 predefinedIndex);

  // Negative, 0 or positive: by identifier, then by number (not alphabetical).
  static int32 CompareOrder(const NameValue* a, const NameValue* b);

  bool IsNone() const { return id == 0 && number == 0; }
  // The name's own text, the number appended as "_<number - 1>"; "None" for the empty name.
  WideString ToString() const;
  // Appends what ToString gives.
  void AppendString(WideString& out) const;
  // The spelling without the number: zero-terminated, never null, valid for the process.
  const char16* BaseText() const;

  // NameIdHash(id) + number.
  uint32 Hash() const { return NameIdHash(id) + static_cast<uint32>(number); }

  friend bool operator==(const NameValue& a, const NameValue& b) {
    return a.id == b.id && a.number == b.number;
  }
};

}  // namespace keel

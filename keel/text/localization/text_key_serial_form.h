// The serial forms of text keys: the key string (a string form written by SerialStreamWriteChars
// and read into a CharBuffer128), alone or after the key's 32-bit hash.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/text/localization/key_string_pool.h"

namespace keel {

class SerialStream;

// A character buffer that keeps up to 128 units (the terminator included) inline and moves to
// the heap beyond that, so short keys load without an allocation.
class CharBuffer128 {
 public:
  static constexpr int32 kInlineUnits = 128;

  CharBuffer128() = default;
  CharBuffer128(const CharBuffer128&) = delete;
  CharBuffer128& operator=(const CharBuffer128&) = delete;

  // Room for n units (previous contents dropped); the count becomes n.
  char16* Prepare(int32 n);
  void Clear() { count_ = 0; }
  const char16* Data() const { return count_ <= kInlineUnits ? inline_ : heap_.Data(); }
  // Units including the terminator; 0 when empty.
  int32 Count() const { return count_; }
  // Units before the terminator.
  int32 Length() const { return count_ > 0 ? count_ - 1 : 0; }

 private:
  char16 inline_[kInlineUnits];
  GrowableArray<char16> heap_;
  int32 count_ = 0;
};

// Saving streams only: int32 n (the units with the terminator) and then the units: 8-bit when
// every unit is below 0x80 and the stream does not force UTF-16, else UTF-16 with a negative n.
// The empty text is n = 1 and one zero byte. Lengths follow the stream's byte order, UTF-16
// units travel in memory order on either kind of stream.
bool SerialStreamWriteChars(SerialStream& stream, const char16* text);

// Loading streams only; out is emptied first. A length of INT32_MIN, one above the stream's
// size limit or one the stream's remaining bytes cannot hold marks the stream failed and
// answers false, with no allocation. The last unit is forced to zero; bytes of 0x80 and above
// become '?'.
bool SerialStreamReadCharsInline128(SerialStream& stream, CharBuffer128& out);

enum class TextKeyForm : uint8 {
  kString,          // the key string alone
  kHashRecomputed,  // uint32 hash, then the key string; loading ignores the hash
  kHashKept,        // uint32 hash, then the key string; loading trusts the hash
};

// Both directions. Loading interns a non-empty key in the key string pool (the pool always
// interns under the hash it computes); the empty key has hash 0. When storedHashDiffers is
// given it tells whether a loaded kHashKept hash differed from the computed one. A failed
// stream leaves key as it was and answers false.
bool SerializeTextKey(SerialStream& stream, PooledTextKey& key, TextKeyForm form,
                      bool* storedHashDiffers = nullptr);

}  // namespace keel

/*
 * Gives the base stream its default behaviour and the typed transfers built on it. A number goes
 * through operator<<, which takes the raw or the byte-reversed path by the swap flag; both end in
 * the virtual Serialize, so a derived stream that overrides only Serialize gets working numeric
 * transfers. Failures are kept in the flag block, and transfers made of several steps test it
 * before they use what was read. Format versions live in two lists, one in each stream and one for
 * the process behind a lock, and the same two helpers search and update both.
 */
#include "keel/strings/serial_stream.h"

#include <algorithm>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/strings/internal/serial_loads.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

struct LatestVersions {
  struct Entry {
    UniqueId id;
    int32 number;
  };
  // Held for the whole search or update, because an entry pointer is no longer valid once another
  // thread makes the array grow.
  Lock lock;
  GrowableArray<Entry> entries;

  // The local static is built on first use, so a registration made during static initialization
  // finds the list ready.
  static LatestVersions& Get() {
    static LatestVersions versions;
    return versions;
  }
};

void ReverseBytes(uint8* bytes, int64 n) { std::reverse(bytes, bytes + n); }

// A stream's own version list and the process-wide one are both lists of {id, number}, each
// id at most once.
template <typename Entry>
Entry* FindVersionEntry(Entry* entries, int32 count, const UniqueId& versionId) {
  for (int32 i = 0; i < count; ++i) {
    if (entries[i].id == versionId) return &entries[i];
  }
  return nullptr;
}

// Overwriting a found entry keeps each id unique, and the last number set wins.
template <typename Entry>
void SetVersionEntry(GrowableArray<Entry>& entries, const UniqueId& versionId, int32 number) {
  if (Entry* entry = FindVersionEntry(entries.Data(), entries.Count(), versionId)) {
    entry->number = number;
  } else {
    entries.Add({versionId, number});
  }
}

}  // namespace

SerialStream::~SerialStream() = default;

void SerialStream::Serialize(void*, int64) {}

void SerialStream::SerializeBits(void* data, int64 numBits) {
  Serialize(data, (numBits + 7) / 8);
  // For 12 bits, 2 bytes are read and byte 12 / 8 = 1 is masked with (1 << 4) - 1 = 0x0F. With
  // whole bytes there is nothing to mask, and the index would point one past the data.
  if (IsLoading() && !HasError() && numBits % 8 != 0) {
    static_cast<uint8*>(data)[numBits / 8] &= static_cast<uint8>((1u << (numBits % 8)) - 1);
  }
}

void SerialStream::CountBytes(int64, int64) {}
int64 SerialStream::Tell() { return -1; }
int64 SerialStream::TotalSize() { return -1; }
void SerialStream::Seek(int64) {}
void SerialStream::HintPosition(int64, int64) {}
void SerialStream::Flush() {}
bool SerialStream::Close() { return !HasError(); }
void SerialStream::MarkFailed() { SetFlag(kSerialFailed, true); }
// Sets both flags directly, so an override of MarkFailed is not called from here.
void SerialStream::MarkOverrun() {
  SetFlag(kSerialFailed, true);
  SetFlag(kSerialOverrun, true);
}

WideString SerialStream::GetName() const { return WideString(); }
void* SerialStream::GetOwner() const { return nullptr; }
void SerialStream::GetTextNamespace(WideString& out) const { out.Clear(); }

void SerialStream::RegisterVersion(const UniqueId& versionId) {
  // Without the saving flag nothing is recorded, so a load keeps the numbers that SetVersion gave
  // it.
  if (!IsSaving()) return;
  SetVersion(versionId, LatestSerialVersion(versionId));
}

int32 SerialStream::GetVersion(const UniqueId& versionId) const {
  const VersionEntry* entry = FindVersionEntry(versions_.Data(), versions_.Count(), versionId);
  // The fallback is looked up on each call and not stored, so a later registration can change the
  // answer.
  return entry != nullptr ? entry->number : LatestSerialVersion(versionId);
}

void SerialStream::SetVersion(const UniqueId& versionId, int32 number) {
  SetVersionEntry(versions_, versionId, number);
}

void RegisterLatestSerialVersion(const UniqueId& versionId, int32 number) {
  LatestVersions& versions = LatestVersions::Get();
  ScopedLock hold(versions.lock);
  SetVersionEntry(versions.entries, versionId, number);
}

int32 LatestSerialVersion(const UniqueId& versionId) {
  LatestVersions& versions = LatestVersions::Get();
  ScopedLock hold(versions.lock);
  const LatestVersions::Entry* entry = FindVersionEntry(versions.entries.Data(), versions.entries.Count(), versionId);
  return entry != nullptr ? entry->number : 0;
}

void SerialStream::SerializeSwapped(void* data, int64 numBytes) {
  if (numBytes <= 0) return;
  if (IsLoading()) {
    Serialize(data, numBytes);
    // Reversed only after a good read; otherwise a target that the failed read left alone would be
    // flipped.
    if (!HasError()) ReverseBytes(static_cast<uint8*>(data), numBytes);
    return;
  }
  // A save must not alter the caller's value, so the reversed bytes go to a copy. The numeric
  // types need at most 8 bytes and fit the small buffer; the array is filled only above 16.
  uint8 small[16];
  GrowableArray<uint8> large;
  uint8* copy = small;
  if (numBytes > static_cast<int64>(sizeof(small))) {
    // The array counts in int32, so the size must fit before it is narrowed.
    KEEL_CHECKF(numBytes <= 0x7FFFFFFF, "swapping a value of %lld bytes",
                static_cast<long long>(numBytes));
    large.AppendUnset(static_cast<int32>(numBytes));
    copy = large.Data();
  }
  const uint8* source = static_cast<const uint8*>(data);
  for (int64 i = 0; i < numBytes; ++i) copy[i] = source[numBytes - 1 - i];
  Serialize(copy, numBytes);
}

void SerialStream::SerializeSwapped(uint16& value) { SerializeSwapped(&value, 2); }
void SerialStream::SerializeSwapped(uint32& value) { SerializeSwapped(&value, 4); }
void SerialStream::SerializeSwapped(uint64& value) { SerializeSwapped(&value, 8); }

// Not virtual: it passes by any override of operator<<, tests this stream's own swap flag and ends
// in its Serialize.
SerialStream& SerialStream::SerializeInt32(int32& value) {
  TransferOrdered(*this, value);
  return *this;
}

SerialStream& SerialStream::SerializeInt32(uint32& value) {
  TransferOrdered(*this, value);
  return *this;
}

int64 SerialStream::RemainingBytes() {
  const int64 size = TotalSize();
  const int64 position = Tell();
  if (size < 0 || position < 0) return -1;
  // A position past the end gives 0, since a negative difference could be taken for the -1 of an
  // unknown size.
  return position < size ? size - position : 0;
}

void SerialStream::TransferBool(SerialStream& stream, bool& value) {
  // The word starts from the current value, so a load that delivers no bytes hands the same bool
  // back.
  int32 word = value ? 1 : 0;
  stream.Serialize(&word, 4);
  value = word != 0;
}

// The count travels first and is tested for error, zero, sign and limit, in that order, before any
// content byte moves.
void SerialStream::TransferByteArray(SerialStream& stream, GrowableArray<uint8>& value) {
  stream.CountBytes(value.Count(), value.Capacity());
  const bool loading = stream.IsLoading();
  // A load starts from 0, so the target's old count cannot pass for one read from the stream.
  int32 n = loading ? 0 : value.Count();
  stream.SerializeInt32(n);
  if (stream.HasError()) {
    stream.MarkOverrun();
    return;
  }
  if (n == 0) {
    // A loaded 0 is a valid empty array and replaces the old contents.
    if (loading) value.Clear(0);
    return;
  }
  // A negative count is damaged data, not a reason to stop the process.
  if (n < 0) {
    stream.MarkFailed();
    return;
  }
  // Tested before memory is requested for the count: 16777216 passes, 16777217 marks the stream
  // overrun.
  if (stream.EnforcesSizeLimits() &&
      !KEEL_ENSURE_MSG(n <= kMaxLimitedByteArray, "byte array over the stream's size limit")) {
    stream.MarkOverrun();
    return;
  }
  if (!loading) {
    stream.Serialize(value.Data(), n);
    return;
  }
  // The elements go into a separate array that is moved over only on success, so a load that
  // breaks off halfway keeps the old contents.
  GrowableArray<uint8> loaded;
  if (serial_internal::LoadElements(stream, loaded, n)) value = std::move(loaded);
}

// A single byte has no order to reverse, so the swap flag is not consulted.
SerialStream& SerialStream::operator<<(int8& value) {
  Serialize(&value, 1);
  return *this;
}
SerialStream& SerialStream::operator<<(uint8& value) {
  Serialize(&value, 1);
  return *this;
}
SerialStream& SerialStream::operator<<(int16& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(uint16& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(int32& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(uint32& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(float& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(int64& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(uint64& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(double& value) {
  TransferOrdered(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(bool& value) {
  TransferBool(*this, value);
  return *this;
}
SerialStream& SerialStream::operator<<(WideString& value) { return StringSerialize(*this, value); }
SerialStream& SerialStream::operator<<(NameValue& value) {
  return NameValueSerialize(*this, value);
}
SerialStream& SerialStream::operator<<(GrowableArray<uint8>& value) {
  TransferByteArray(*this, value);
  return *this;
}

// Swapping reverses the bytes inside each word; the order a, b, c, d stays the same.
SerialStream& SerializeGuid(SerialStream& stream, UniqueId& id) {
  stream.SerializeInt32(id.a);
  stream.SerializeInt32(id.b);
  stream.SerializeInt32(id.c);
  stream.SerializeInt32(id.d);
  return stream;
}

SerialStream& SerializeInt64(SerialStream& stream, int64& value) { return stream << value; }

SerialStream& SerializeInt32Block16(SerialStream& stream, uint32 (&values)[16]) {
  for (uint32& value : values) stream.SerializeInt32(value);
  return stream;
}

}  // namespace keel

// SerialStream: the serialization stream interface that everything the library saves or loads
// goes through, one code path for both directions, with its flag block and typed transfers.
#pragma once

#include "keel/base/types.h"
#include "keel/base/unique_id.h"
#include "keel/containers/growable_array.h"

namespace keel {

class WideString;
struct NameValue;

// Bits of the 32-bit flag block: byte 0 (mode) in bits 0-7, byte 1 (state) in bits 8-15, then
// bytes 2 and 3. Bits without a name have no meaning in the library; TestFlag reads any bit.
enum SerialFlag : int32 {
  kSerialLoading = 0,                  // values flow from the stream into memory
  kSerialSaving = 1,                   // values flow from memory into the stream
  kSerialTextFormat = 3,               // a text-format stream: structured fields carry names
  kSerialForceUtf16 = 6,               // every string is stored as UTF-16
  kSerialPersistent = 7,               // the data is kept (a file), not a transient copy
  kSerialFailed = 8,                   // the stream has failed; sticky
  kSerialOverrun = 9,                  // a read went past the end, or a count past a limit
  kSerialCollectableText = 12,         // text serialization met text worth collecting
  kSerialByteSwap = 13,                // multi-byte values travel byte-reversed
  kSerialCollectsTableReferences = 21,  // text-table references are reviewed while streaming
  kSerialSizeLimits = 27,              // loaded counts and sizes are held to fixed bounds
};

// The interface. Every operation works in the direction of the loading flag: loading reads
// from the stream into the referenced memory, saving writes from it. Readers of outside data
// treat every count and length as hostile: a bad one marks the stream failed (and, where a
// read would pass the end, overrun), and from then on transfers do nothing, so a caller
// checks HasError() once after a whole load. A failed load leaves its target as it was.
//
// Multi-byte integers go through the typed transfers (operator<<), which reverse their bytes
// when the byte-swap flag is set; Serialize moves raw bytes. The base stream moves no bytes:
// derived streams give Serialize its meaning and may refine the other operations.
class SerialStream {
 public:
  // A byte array loaded while size limits are on may hold at most this many bytes.
  static constexpr int32 kMaxLimitedByteArray = 16777216;

  SerialStream() = default;
  SerialStream(const SerialStream&) = default;
  SerialStream& operator=(const SerialStream&) = default;
  virtual ~SerialStream();

  // Raw bytes, numBytes >= 0.
  virtual void Serialize(void* data, int64 numBytes);
  // (numBits + 7) / 8 bytes; a load clears the bits of the last byte at and above numBits % 8.
  virtual void SerializeBits(void* data, int64 numBits);
  // Memory accounting before a transfer, in both directions: bytes in use and reserved. Also
  // met as TallyBytes. The base counts nothing.
  virtual void CountBytes(int64 numBytes, int64 reservedBytes);
  // The position and the total size in bytes; -1 when the stream does not know them.
  virtual int64 Tell();
  virtual int64 TotalSize();
  virtual void Seek(int64 position);
  // Whether the position has reached the total size; never for a stream that does not know
  // its position.
  bool AtEnd() {
    const int64 position = Tell();
    return position != -1 && position >= TotalSize();
  }
  // A hint that bytes [position, position + size) are read next (the precache of file
  // readers); size 0 hints from the position on.
  virtual void HintPosition(int64 position, int64 size);
  virtual void Flush();
  // Ends the stream's work; false when the stream has failed.
  virtual bool Close();
  // Marks the stream failed; MarkOverrun also marks it overrun. Also met as SetFailed.
  virtual void MarkFailed();
  virtual void MarkOverrun();

  // What the stream says about itself; the base has no name, no owner and no namespace.
  virtual WideString GetName() const;
  // The loader the stream belongs to, or null.
  virtual void* GetOwner() const;
  // The text namespace of the document the stream belongs to; empty when none.
  virtual void GetTextNamespace(WideString& out) const;

  // Versions of data formats named by 16-byte ids. A saving stream records the latest number
  // registered for the id (RegisterLatestSerialVersion); a loading stream answers what its
  // source recorded (SetVersion), else the latest number, else 0.
  virtual void RegisterVersion(const UniqueId& versionId);
  virtual int32 GetVersion(const UniqueId& versionId) const;
  void SetVersion(const UniqueId& versionId, int32 number);

  // Typed transfers. Integers and floats of 2 to 8 bytes are byte-reversed when the swap flag
  // is set; a bool travels as a 32-bit 0 or 1, never swapped, and any non-zero value loads as
  // true; strings in the string serial form (StringSerialize); names as their text; byte
  // arrays as an int32 count and the bytes.
  virtual SerialStream& operator<<(int8& value);
  virtual SerialStream& operator<<(uint8& value);
  virtual SerialStream& operator<<(int16& value);
  virtual SerialStream& operator<<(uint16& value);
  virtual SerialStream& operator<<(int32& value);
  virtual SerialStream& operator<<(uint32& value);
  virtual SerialStream& operator<<(float& value);
  virtual SerialStream& operator<<(int64& value);
  virtual SerialStream& operator<<(uint64& value);
  virtual SerialStream& operator<<(double& value);
  virtual SerialStream& operator<<(bool& value);
  virtual SerialStream& operator<<(WideString& value);
  virtual SerialStream& operator<<(NameValue& value);
  virtual SerialStream& operator<<(GrowableArray<uint8>& value);

  // numBytes bytes reversed on their way (a load reverses after reading; a save writes a
  // reversed copy and leaves the value alone).
  void SerializeSwapped(void* data, int64 numBytes);
  void SerializeSwapped(uint16& value);
  void SerializeSwapped(uint32& value);
  void SerializeSwapped(uint64& value);
  // 4 bytes: reversed when the swap flag is set, else raw.
  SerialStream& SerializeInt32(int32& value);
  SerialStream& SerializeInt32(uint32& value);
  // Calls the stream's own CountBytes.
  void CountBytesOf(int64 numBytes, int64 reservedBytes) { CountBytes(numBytes, reservedBytes); }

  // Bytes left to read: TotalSize() - Tell(), or -1 when the stream does not know.
  int64 RemainingBytes();

  // The flag block.
  bool TestFlag(int32 bit) const { return ((flags_ >> bit) & 1u) != 0; }
  void SetFlag(int32 bit, bool on) {
    flags_ = on ? (flags_ | (1u << bit)) : (flags_ & ~(1u << bit));
  }
  uint32 Flags() const { return flags_; }
  uint8 ModeByte() const { return static_cast<uint8>(flags_); }
  uint8 StateByte() const { return static_cast<uint8>(flags_ >> 8); }
  void SetModeByte(uint8 mode) { flags_ = (flags_ & ~0xFFu) | mode; }
  void SetStateByte(uint8 state) { flags_ = (flags_ & ~0xFF00u) | (uint32{state} << 8); }

  bool IsLoading() const { return TestFlag(kSerialLoading); }
  bool IsSaving() const { return TestFlag(kSerialSaving); }
  // Sets the loading flag and the saving flag to its opposite.
  void SetLoading(bool loading) {
    SetFlag(kSerialLoading, loading);
    SetFlag(kSerialSaving, !loading);
  }
  bool IsTextFormat() const { return TestFlag(kSerialTextFormat); }
  bool IsForcingUtf16() const { return TestFlag(kSerialForceUtf16); }
  bool IsPersistent() const { return TestFlag(kSerialPersistent); }
  void SetPersistent(bool persistent) { SetFlag(kSerialPersistent, persistent); }
  bool HasError() const { return TestFlag(kSerialFailed); }
  bool HasOverrun() const { return TestFlag(kSerialOverrun); }
  bool HasCollectableText() const { return TestFlag(kSerialCollectableText); }
  void MarkCollectableText() { SetFlag(kSerialCollectableText, true); }
  bool IsByteSwapping() const { return TestFlag(kSerialByteSwap); }
  void SetByteSwapping(bool swap) { SetFlag(kSerialByteSwap, swap); }
  bool CollectsTableReferences() const { return TestFlag(kSerialCollectsTableReferences); }
  bool EnforcesSizeLimits() const { return TestFlag(kSerialSizeLimits); }

  // Strings longer than this (in units, terminator included) are refused; 0 or less: no limit.
  int64 GetMaxSerializeSize() const { return maxSerializeSize_; }
  void SetMaxSerializeSize(int64 units) { maxSerializeSize_ = units; }
  // The format version of the data, and the purpose flags of the transfer.
  int32 GetFormatVersion() const { return formatVersion_; }
  void SetFormatVersion(int32 version) { formatVersion_ = version; }
  uint32 GetPurposeFlags() const { return purposeFlags_; }
  void SetPurposeFlags(uint32 flags) { purposeFlags_ = flags; }
  // The target a saving stream writes for; null on streams that do not.
  const void* GetTargetContext() const { return targetContext_; }
  void SetTargetContext(const void* target) { targetContext_ = target; }

 protected:
  // The typed transfers of a fixed-size value on any stream (a proxy passes its inner one):
  // reversed when that stream swaps, else raw.
  template <typename T>
  static void TransferOrdered(SerialStream& stream, T& value) {
    if (stream.IsByteSwapping()) {
      stream.SerializeSwapped(&value, sizeof(T));
    } else {
      stream.Serialize(&value, sizeof(T));
    }
  }
  static void TransferBool(SerialStream& stream, bool& value);
  static void TransferByteArray(SerialStream& stream, GrowableArray<uint8>& value);

 private:
  struct VersionEntry {
    UniqueId id;
    int32 number;
  };

  uint32 flags_ = 0;
  uint32 purposeFlags_ = 0;
  int64 maxSerializeSize_ = 0;
  int32 formatVersion_ = 0;
  const void* targetContext_ = nullptr;
  GrowableArray<VersionEntry> versions_;
};

// The process-wide latest version numbers of data formats (registered at start-up).
void RegisterLatestSerialVersion(const UniqueId& versionId, int32 number);
// The latest number registered for the id, or 0.
int32 LatestSerialVersion(const UniqueId& versionId);

// A 16-byte id as its four 32-bit words a, b, c, d, each through SerializeInt32.
SerialStream& SerializeGuid(SerialStream& stream, UniqueId& id);
// 8 bytes, reversed when the stream swaps.
SerialStream& SerializeInt64(SerialStream& stream, int64& value);
// Sixteen 4-byte values in memory order (a 4 x 4 matrix of floats, say), each through
// SerializeInt32: a swapping stream reverses every value on its own, never the whole block.
SerialStream& SerializeInt32Block16(SerialStream& stream, uint32 (&values)[16]);

}  // namespace keel

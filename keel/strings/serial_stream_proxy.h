// SerialStreamProxy: a serial stream that passes every transfer to an inner stream; derived
// proxies change the few operations they care about.
#pragma once

#include "keel/strings/serial_stream.h"

namespace keel {

// Transfers go to the inner stream in the inner stream's byte order and flags; the proxy takes
// the inner stream's flags when it is made and its failure state after every transfer. Marking
// the proxy failed marks the inner stream too. The inner stream must outlive the proxy.
class SerialStreamProxy : public SerialStream {
 public:
  explicit SerialStreamProxy(SerialStream& inner);

  SerialStream& Inner() const { return *inner_; }

  void Serialize(void* data, int64 numBytes) override;
  void SerializeBits(void* data, int64 numBits) override;
  void CountBytes(int64 numBytes, int64 reservedBytes) override;
  int64 Tell() override;
  int64 TotalSize() override;
  void Seek(int64 position) override;
  void HintPosition(int64 position, int64 size) override;
  void Flush() override;
  bool Close() override;
  void MarkFailed() override;
  void MarkOverrun() override;
  WideString GetName() const override;
  void* GetOwner() const override;
  void GetTextNamespace(WideString& out) const override;
  void RegisterVersion(const UniqueId& versionId) override;
  int32 GetVersion(const UniqueId& versionId) const override;

  SerialStream& operator<<(int8& value) override;
  SerialStream& operator<<(uint8& value) override;
  SerialStream& operator<<(int16& value) override;
  SerialStream& operator<<(uint16& value) override;
  SerialStream& operator<<(int32& value) override;
  SerialStream& operator<<(uint32& value) override;
  SerialStream& operator<<(float& value) override;
  SerialStream& operator<<(int64& value) override;
  SerialStream& operator<<(uint64& value) override;
  SerialStream& operator<<(double& value) override;
  SerialStream& operator<<(bool& value) override;
  SerialStream& operator<<(WideString& value) override;
  SerialStream& operator<<(NameValue& value) override;
  SerialStream& operator<<(GrowableArray<uint8>& value) override;

  // The 32-bit 0 or 1 of a bool through the inner stream (never swapped); returns the value
  // after the transfer, so a load answers what was read (any non-zero value is true).
  bool SerializeBool(bool value);

 private:
  // Takes the inner stream's failure state; returns *this for the transfers.
  SerialStream& TakeInnerState();

  SerialStream* inner_;
};

}  // namespace keel

/*
 * Passes stream operations on to an inner stream and then takes over its failure marks, so a
 * caller can test the proxy alone. The typed transfers hand the inner stream to the shared
 * helpers, which makes its flags, not the proxy's, decide on byte swapping.
 */
#include "keel/strings/serial_stream_proxy.h"

#include "keel/strings/string_serial_form.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Copying the base gives the proxy the inner stream's flags and limits as they are now; later
// changes are not shared, apart from the failure marks. The inner stream is held by pointer and
// must stay alive while the proxy is used.
SerialStreamProxy::SerialStreamProxy(SerialStream& inner) : SerialStream(inner), inner_(&inner) {}

// Only turns marks on, so a failed proxy stays failed. Returning the proxy lets a chain of
// transfers continue on it rather than on the inner stream.
SerialStream& SerialStreamProxy::TakeInnerState() {
  if (inner_->HasError()) SetFlag(kSerialFailed, true);
  if (inner_->HasOverrun()) SetFlag(kSerialOverrun, true);
  return *this;
}

void SerialStreamProxy::Serialize(void* data, int64 numBytes) {
  inner_->Serialize(data, numBytes);
  TakeInnerState();
}

void SerialStreamProxy::SerializeBits(void* data, int64 numBits) {
  inner_->SerializeBits(data, numBits);
  TakeInnerState();
}

void SerialStreamProxy::CountBytes(int64 numBytes, int64 reservedBytes) {
  inner_->CountBytes(numBytes, reservedBytes);
}

int64 SerialStreamProxy::Tell() { return inner_->Tell(); }
int64 SerialStreamProxy::TotalSize() { return inner_->TotalSize(); }

void SerialStreamProxy::Seek(int64 position) {
  inner_->Seek(position);
  TakeInnerState();
}

void SerialStreamProxy::HintPosition(int64 position, int64 size) {
  inner_->HintPosition(position, size);
}

void SerialStreamProxy::Flush() { inner_->Flush(); }

bool SerialStreamProxy::Close() {
  const bool closed = inner_->Close();
  // Taken over after closing, so that a failure set by the close itself counts in the result.
  TakeInnerState();
  return closed && !HasError();
}

// Marks both sides, so code that holds only the inner stream sees the failure too.
void SerialStreamProxy::MarkFailed() {
  inner_->MarkFailed();
  SerialStream::MarkFailed();
}

void SerialStreamProxy::MarkOverrun() {
  inner_->MarkOverrun();
  SerialStream::MarkOverrun();
}

WideString SerialStreamProxy::GetName() const { return inner_->GetName(); }
void* SerialStreamProxy::GetOwner() const { return inner_->GetOwner(); }
void SerialStreamProxy::GetTextNamespace(WideString& out) const {
  inner_->GetTextNamespace(out);
}
// Versions are recorded in and answered by the inner stream, not by the list copied at
// construction.
void SerialStreamProxy::RegisterVersion(const UniqueId& versionId) {
  inner_->RegisterVersion(versionId);
}
int32 SerialStreamProxy::GetVersion(const UniqueId& versionId) const {
  return inner_->GetVersion(versionId);
}

SerialStream& SerialStreamProxy::operator<<(int8& value) {
  inner_->Serialize(&value, 1);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(uint8& value) {
  inner_->Serialize(&value, 1);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(int16& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(uint16& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(int32& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(uint32& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(float& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(int64& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(uint64& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(double& value) {
  TransferOrdered(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(bool& value) {
  TransferBool(*inner_, value);
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(WideString& value) {
  // Runs on the inner stream, so its settings are the ones that apply to the string.
  StringSerialize(*inner_, value);
  return TakeInnerState();
}
// Calls the inner stream's virtual operator, so its own override for names takes effect here.
SerialStream& SerialStreamProxy::operator<<(NameValue& value) {
  *inner_ << value;
  return TakeInnerState();
}
SerialStream& SerialStreamProxy::operator<<(GrowableArray<uint8>& value) {
  TransferByteArray(*inner_, value);
  return TakeInnerState();
}

// The parameter is a local copy: a load overwrites it and returns what was read, a save returns
// the argument, so a loading caller must use the result.
bool SerialStreamProxy::SerializeBool(bool value) {
  TransferBool(*inner_, value);
  TakeInnerState();
  return value;
}

}  // namespace keel

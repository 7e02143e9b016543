/*
 * Moves field names, counts and ids between program values and one SerialStream, with the same
 * calls for loading and saving. Nodes, records, arrays and maps carry little more than a pointer
 * to their view and a depth; position and error state live in the shared stream, so values must be
 * entered and transferred in the order they were saved.
 */
#include "keel/strings/structured_serial_stream.h"

#include "keel/base/check.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/wide_string.h"

namespace keel {

SerialStream& SerialNode::Stream() const { return owner_->Stream(); }

// With a limit of 64, entering from depth 63 succeeds and entering from depth 64 marks the stream
// failed. A level is returned either way, so callers need no separate error path.
int32 SerialNode::EnterLevel() const {
  if (depth_ >= owner_->maxDepth_) Stream().MarkFailed();
  return depth_ + 1;
}

SerialRecord SerialNode::EnterRecord() const { return SerialRecord(owner_, EnterLevel()); }

// The level is checked before the count is read: on a load, an array nested too deep then gets a
// count of 0 and its loop does not run.
SerialArray SerialNode::EnterArray(int32& count) const {
  const int32 depth = EnterLevel();
  owner_->TransferCount(count);
  return SerialArray(owner_, depth, count);
}

SerialMap SerialNode::EnterMap(int32& count) const {
  const int32 depth = EnterLevel();
  owner_->TransferCount(count);
  return SerialMap(owner_, depth, count);
}

SerialNode SerialRecord::EnterField(const char16* name) const {
  owner_->TransferFieldName(name);
  return SerialNode(owner_, depth_);
}

SerialNode SerialElements::Next() {
  KEEL_CHECKF(entered_ < count_, "element %d of %d", entered_, count_);
  ++entered_;
  return SerialNode(owner_, depth_);
}

void StructuredSerialStream::TransferFieldName(const char16* name) {
  SerialStream& stream = *stream_;
  if (!stream.IsTextFormat() || stream.HasError()) return;
  if (!stream.IsLoading()) {
    WideString text(name);
    StringSerialize(stream, text);
    return;
  }
  WideString text;
  StringSerialize(stream, text);
  if (!stream.HasError() && !WideString::Equals(text, WideString(name), false)) {
    stream.MarkFailed();
  }
}

void StructuredSerialStream::TransferCount(int32& count) {
  SerialStream& stream = *stream_;
  if (!stream.IsLoading()) {
    stream.SerializeInt32(count);
    return;
  }
  int32 loaded = 0;
  stream.SerializeInt32(loaded);
  // Cleared before the error test, so a failed load cannot leave the caller's old count as a loop
  // bound.
  count = 0;
  if (stream.HasError()) return;
  // A negative result means the size is unknown; a positive count is then accepted without an
  // upper bound.
  const int64 remaining = stream.RemainingBytes();
  if (loaded < 0) {
    stream.MarkFailed();
  } else if (remaining >= 0 && loaded > remaining) {
    // Every element takes at least one byte of a well-formed stream.
    stream.MarkOverrun();
  } else {
    count = loaded;
  }
}

void GuidSerializeStructured(SerialNode node, UniqueId& id) {
  if (!node.IsTextFormat()) {
    SerialRecord record = node.EnterRecord();
    record.EnterField(u"A") << id.a;
    record.EnterField(u"B") << id.b;
    record.EnterField(u"C") << id.c;
    record.EnterField(u"D") << id.d;
    return;
  }
  if (!node.IsLoading()) {
    UniqueIdText text;
    UniqueIdToText(id, &text);
    WideString string(text.units);
    node << string;
    return;
  }
  WideString string;
  node << string;
  if (!node.HasError() && !ParseUniqueIdText(string.Chars(), &id)) node.Stream().MarkFailed();
}

}  // namespace keel

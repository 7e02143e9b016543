// StructuredSerialStream and SerialNode: the named-field layer over a SerialStream that
// container and text serialization write records, arrays and maps through.
#pragma once

#include "keel/base/types.h"
#include "keel/base/unique_id.h"
#include "keel/strings/serial_stream.h"

namespace keel {

class StructuredSerialStream;
class SerialRecord;
class SerialElements;
class SerialArray;
class SerialMap;

// A place in a structured stream that holds one value: a plain value, a record of named
// fields, an array or a map. Nodes are small values handed down by the code that serializes;
// the same code loads and saves, as the underlying stream's loading flag says.
//
// The encoding: on a binary stream names are not written and values follow one another in
// order, each in its SerialStream form; arrays and maps start with their int32 count. On a
// text-format stream (kSerialTextFormat) each field is preceded by its name in the string
// serial form, and a load whose name differs marks the stream failed.
//
// Loading bounds what it trusts: a negative count, or one larger than the bytes the stream
// still holds, fails the stream and reads as 0; records, arrays and maps nest at most
// kMaxDepth deep (or as deep as the view allows), a deeper one fails the stream. Transfers
// on a failed stream do nothing.
class SerialNode {
 public:
  static constexpr int32 kMaxDepth = 64;

  SerialStream& Stream() const;
  bool IsLoading() const { return Stream().IsLoading(); }
  bool IsTextFormat() const { return Stream().IsTextFormat(); }
  bool HasError() const { return Stream().HasError(); }

  SerialRecord EnterRecord() const;
  // count: saving writes it; loading reads it (0 when the load fails).
  SerialArray EnterArray(int32& count) const;
  SerialMap EnterMap(int32& count) const;

  // One value in its stream form (any type the SerialStream transfers).
  template <typename T>
  const SerialNode& operator<<(T& value) const {
    Stream() << value;
    return *this;
  }

 private:
  friend class StructuredSerialStream;
  friend class SerialRecord;
  friend class SerialElements;
  friend class SerialMap;
  SerialNode(StructuredSerialStream* owner, int32 depth) : owner_(owner), depth_(depth) {}
  // The depth of a record, array or map entered here; fails the stream past the view's limit.
  int32 EnterLevel() const;

  StructuredSerialStream* owner_;
  int32 depth_;
};

// A record: its fields in a fixed order, each named by a text of the program.
class SerialRecord {
 public:
  SerialNode EnterField(const char16* name) const;

 private:
  friend class SerialNode;
  SerialRecord(StructuredSerialStream* owner, int32 depth) : owner_(owner), depth_(depth) {}
  StructuredSerialStream* owner_;
  int32 depth_;
};

// The elements of an array or a map, entered in order: entering more than count is a checked
// error.
class SerialElements {
 public:
  int32 Count() const { return count_; }

 protected:
  SerialElements(StructuredSerialStream* owner, int32 depth, int32 count)
      : owner_(owner), depth_(depth), count_(count) {}
  // The node of the next element.
  SerialNode Next();

  StructuredSerialStream* owner_;
  int32 depth_;
  int32 count_;
  int32 entered_ = 0;
};

// An array of count elements.
class SerialArray : public SerialElements {
 public:
  SerialNode EnterElement() { return Next(); }

 private:
  friend class SerialNode;
  SerialArray(StructuredSerialStream* owner, int32 depth, int32 count)
      : SerialElements(owner, depth, count) {}
};

// A map of count elements, each a key node followed by a value node.
class SerialMap : public SerialElements {
 public:
  struct Element {
    SerialNode key;
    SerialNode value;
  };
  Element EnterElement() {
    const SerialNode key = Next();
    return {key, SerialNode(owner_, depth_)};
  }

 private:
  friend class SerialNode;
  SerialMap(StructuredSerialStream* owner, int32 depth, int32 count)
      : SerialElements(owner, depth, count) {}
};

// The structured view of a plain stream, made for one transfer: Root() is the place of the
// whole value; Close() ends the view and answers false when the stream has failed.
class StructuredSerialStream {
 public:
  // maxDepth: how deep records, arrays and maps may nest (formats whose own nesting takes
  // several levels per step raise it).
  explicit StructuredSerialStream(SerialStream& stream, int32 maxDepth = SerialNode::kMaxDepth)
      : stream_(&stream), maxDepth_(maxDepth) {}
  StructuredSerialStream(const StructuredSerialStream&) = delete;
  StructuredSerialStream& operator=(const StructuredSerialStream&) = delete;

  SerialStream& Stream() const { return *stream_; }
  SerialNode Root() { return SerialNode(this, 0); }
  bool Close() { return !stream_->HasError(); }

 private:
  friend class SerialNode;
  friend class SerialRecord;
  // Writes or reads and checks the name of a field on a text-format stream.
  void TransferFieldName(const char16* name);
  // The count of an array or map; a bad loaded count fails the stream and becomes 0.
  void TransferCount(int32& count);

  SerialStream* stream_;
  int32 maxDepth_;
};

// A 16-byte id: on a binary stream a record of the four unsigned 32-bit fields a, b, c, d; on
// a text-format stream one string of 32 hexadecimal digits (a text that is not one fails the
// stream and leaves the id as it was).
void GuidSerializeStructured(SerialNode node, UniqueId& id);

}  // namespace keel

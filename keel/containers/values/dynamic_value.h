// DynamicValue: small tree-structured values (a flag, a text, an array of values, an object
// mapping names to values) shared through single-threaded references, with DynamicValueMap.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Also met as TypedValue (FlagValue, TextValue, ListValue, MapValue; TypedValueMap).
class DynamicValue;
class DynamicValueMap;
using DynamicValueRef = CountedRef<DynamicValue, RefMode::kSingleThreaded>;
using DynamicValueMapRef = CountedRef<DynamicValueMap, RefMode::kSingleThreaded>;
using DynamicValueArray = GrowableArray<DynamicValueRef>;
namespace internal {
struct DynamicTree;
}

enum DynamicValueKind : int32 {
  kDynamicBool = 1,
  kDynamicString = 2,
  kDynamicArray = 3,
  kDynamicObject = 4,
};

// The fixed texts of the value family, each used everywhere it applies.
namespace dynamic_value_texts {
// Map equality skips the values of keys that start with this (without case); the order does not.
inline constexpr const char16* kUncomparedKeyPrefix = u"__";
// Field names of the structured forms.
inline constexpr const char16* kKindField = u"Kind";
inline constexpr const char16* kPayloadField = u"Value";
inline constexpr const char16* kCountField = u"Count";
inline constexpr const char16* kElementsField = u"Elements";
inline constexpr const char16* kKeyField = u"Key";
// The text forms: element texts joined by the separator inside the list or map pattern.
inline constexpr const char16* kSeparator = u", ";
inline constexpr const char16* kListPattern = u"[%s]";
inline constexpr const char16* kMapPattern = u"{%s}";
}  // namespace dynamic_value_texts

// Trees read from outside nest at most this deep (a flag or text alone is depth 1).
inline constexpr int32 kMaxDynamicValueDepth = 64;

// A value of one kind. Values are shared and belong to one thread at a time; the reader and
// the setters never store an empty reference inside a tree, never a cycle and never an object
// value without a map. A tree is released, copied, written as text and compared in loops over
// lists of pending work, not by nested calls, so however deep it is built (the setters take any
// depth) each takes the stack of one level.
class DynamicValue {
 public:
  DynamicValue() = default;
  DynamicValue(const DynamicValue&) = delete;
  DynamicValue& operator=(const DynamicValue&) = delete;
  virtual ~DynamicValue() = default;

  virtual int32 GetKind() const = 0;
  // A deep copy: new objects all the way down, shared as the original's are (a list or map
  // that the tree reaches along several paths is copied once, and the copy's paths share it).
  virtual DynamicValueRef Clone() const = 0;
  // Equality and order within the kind (other is of the same kind).
  virtual bool Equals(const DynamicValue& other) const = 0;
  virtual bool LessThan(const DynamicValue& other) const = 0;
  // The flag as the library's true or false word; the text itself; a list or map as its
  // elements' texts joined in its pattern.
  virtual WideString ToText() const = 0;
  // The kind's name in messages.
  virtual const char16* GetTypeName() const = 0;

  // The accessor of each kind. Asking a value for another kind's answer is a fatal error that
  // names both kinds; should the fatal path return, the answer is empty (false, no text, no
  // elements, no map). Readers of values from outside use the TryGet forms of the map.
  virtual bool AsFlag() const;
  virtual WideString AsText() const;
  virtual DynamicValueArray AsList() const;
  virtual DynamicValueMapRef AsMap() const;

  // The value as a record {kind, payload}: saving writes *value (which must hold one); loading
  // reads a new tree into value, which must be empty, and leaves it empty when the stream
  // fails (an unknown kind, a bad count or a tree deeper than kMaxDynamicValueDepth fail it).
  static void SerializeStructured(SerialNode node, DynamicValueRef& value);
  // Writing only: the kind's payload.
  virtual void SaveStructured(SerialNode node, int32 depth) const = 0;

 protected:
  void ReportUnsupportedAccess(const char16* requestedKind) const;

 private:
  friend struct internal::DynamicTree;
};

// The value order: by kind number, then within the kind. Empty references (which trees never
// hold) come first and equal each other.
bool DynamicValuesEqual(const DynamicValueRef& a, const DynamicValueRef& b);
bool DynamicValueLess(const DynamicValueRef& a, const DynamicValueRef& b);

class DynamicBoolValue final : public DynamicValue {
 public:
  explicit DynamicBoolValue(bool value) : value_(value) {}
  int32 GetKind() const override { return kDynamicBool; }
  DynamicValueRef Clone() const override;
  // false before true.
  bool Equals(const DynamicValue& other) const override;
  bool LessThan(const DynamicValue& other) const override;
  WideString ToText() const override;
  const char16* GetTypeName() const override { return u"Flag"; }
  bool AsFlag() const override { return value_; }
  void SaveStructured(SerialNode node, int32 depth) const override;

 private:
  bool value_;
};

class DynamicStringValue final : public DynamicValue {
 public:
  explicit DynamicStringValue(const WideString& text) : text_(text) {}
  const WideString& Text() const { return text_; }
  int32 GetKind() const override { return kDynamicString; }
  DynamicValueRef Clone() const override;
  // Without case (ASCII letters folded), every unit; the order folds the same way.
  bool Equals(const DynamicValue& other) const override;
  bool LessThan(const DynamicValue& other) const override;
  WideString ToText() const override { return text_; }
  const char16* GetTypeName() const override { return u"Text"; }
  WideString AsText() const override { return text_; }
  void SaveStructured(SerialNode node, int32 depth) const override;

 private:
  WideString text_;
};

class DynamicArrayValue final : public DynamicValue {
 public:
  // Shares the elements (each must hold a value).
  explicit DynamicArrayValue(const DynamicValueArray& elements);
  ~DynamicArrayValue() override;
  const DynamicValueArray& Elements() const { return elements_; }
  int32 GetKind() const override { return kDynamicArray; }
  DynamicValueRef Clone() const override;
  // Order-insensitive: both compared as copies sorted by the value order.
  bool Equals(const DynamicValue& other) const override;
  bool LessThan(const DynamicValue& other) const override;
  WideString ToText() const override;
  const char16* GetTypeName() const override { return u"List"; }
  DynamicValueArray AsList() const override { return elements_; }
  void SaveStructured(SerialNode node, int32 depth) const override;

 private:
  friend struct internal::DynamicTree;
  DynamicValueArray elements_;
};

class DynamicObjectValue final : public DynamicValue {
 public:
  // Shares the map, which may be empty (no map). Such a value stands alone: no tree takes it
  // (the setters refuse it), its clone has no map either, and its text and structured form are
  // those of an empty map.
  explicit DynamicObjectValue(DynamicValueMapRef map);
  ~DynamicObjectValue() override;
  const DynamicValueMapRef& Map() const { return map_; }
  int32 GetKind() const override { return kDynamicObject; }
  DynamicValueRef Clone() const override;
  // No map equals no map only (an empty map is a map); two maps as DynamicValueMap::Equals.
  bool Equals(const DynamicValue& other) const override;
  bool LessThan(const DynamicValue& other) const override;
  WideString ToText() const override;
  const char16* GetTypeName() const override { return u"Map"; }
  DynamicValueMapRef AsMap() const override { return map_; }
  void SaveStructured(SerialNode node, int32 depth) const override;

 private:
  friend struct internal::DynamicTree;
  DynamicValueMapRef map_;
};

// Names (compared without case, unique) to values. Copies are deep: every value is cloned, as
// DynamicValue::Clone clones.
// The map is a tree node: what it holds it holds through SetField and the structured reader,
// which store no empty reference and nothing that reaches the map again, so its hash map is a
// private base and only the reads and removals of it are offered here.
class DynamicValueMap : private HashMap<WideString, DynamicValueRef> {
  using Base = HashMap<WideString, DynamicValueRef>;

 public:
  using Pair = Base::Pair;
  using ConstIterator = Base::ConstIterator;

  DynamicValueMap() = default;
  DynamicValueMap(const DynamicValueMap& other);
  // Copies first, then replaces the contents: other may be a map this one holds (root = child).
  DynamicValueMap& operator=(const DynamicValueMap& other);
  // The moves leave other empty. The assignment takes other's contents out before this map's
  // old ones go, so other may be a map this one holds (root = std::move(child)); when one of
  // other's values reaches this map, the contents are copied instead and other keeps its own,
  // so that no map comes to hold itself. Only a map that an object value holds can be reached,
  // so only a move into such a map walks other's lists and maps to find out (as SetField walks
  // what it stores); a move into any other map costs what the hash map's own move costs.
  DynamicValueMap(DynamicValueMap&& other) noexcept : Base(std::move(static_cast<Base&>(other))) {}
  DynamicValueMap& operator=(DynamicValueMap&& other) noexcept;
  ~DynamicValueMap();

  // A new heap map deep-copied from this one.
  DynamicValueMapRef CloneShared() const;

  // Equal live counts and, for every name of either map, the name present in the other with
  // an equal value; the values of names that start with the uncompared prefix are not
  // compared, and such a name may be missing from the other map.
  static bool Equals(const DynamicValueMap& a, const DynamicValueMap& b);
  // The map order, which agrees with Equals: the sorted lists of compared names first, then
  // the counts, then the values in name order.
  static bool Less(const DynamicValueMap& a, const DynamicValueMap& b);

  // Sets a new value of the kind under the name (replacing the value of an equal name) and
  // returns it. An array or map is shared, not copied; one that reaches this map (directly or
  // through nested values) would make a cycle and is refused: an ensure, and null. An empty
  // map reference sets nothing (null); an array that holds an empty reference, or an object
  // value without a map (at any depth), is refused as a cycle is.
  DynamicValue* SetField(const WideString& name, bool flag);
  DynamicValue* SetField(const WideString& name, const WideString& text);
  DynamicValue* SetField(const WideString& name, const char16* text) { return SetField(name, WideString(text)); }
  DynamicValue* SetField(const WideString& name, const DynamicValueArray& elements);
  DynamicValue* SetField(const WideString& name, const DynamicValueMapRef& map);
  // The same for a value of any kind, shared: an empty reference sets nothing (null), and one
  // that reaches this map or is or holds an object value without a map is refused as above.
  DynamicValue* SetField(const WideString& name, const DynamicValueRef& value);

  int32 Count() const { return Base::Count(); }
  bool IsEmpty() const { return Base::IsEmpty(); }
  // The name's value, or null when the name is absent.
  const DynamicValueRef* Find(const WideString& name) const { return Base::Find(name); }
  // The names and values in id order.
  ConstIterator begin() const { return Base::begin(); }
  ConstIterator end() const { return Base::end(); }
  // Removes the name and its value: 1, or 0 when absent.
  int32 Remove(const WideString& name) { return Base::Remove(name); }
  void Clear() { Base::Clear(); }

  // Present and holding a value.
  bool Contains(const WideString& name) const;
  // The value of the name when it is present and of the kind: true with the output set;
  // otherwise false with the output untouched.
  bool TryGetFlag(const WideString& name, bool* out) const;
  bool TryGetText(const WideString& name, WideString* out) const;
  bool TryGetList(const WideString& name, DynamicValueArray* out) const;
  bool TryGetMap(const WideString& name, DynamicValueMapRef* out) const;
  // The same for values the caller knows are there: a missing name or another kind is a fatal
  // error naming the key (and, should the fatal path return, the answer is empty).
  bool GetFlag(const WideString& name) const;
  WideString GetText(const WideString& name) const;
  DynamicValueArray GetList(const WideString& name) const;
  DynamicValueMapRef GetMap(const WideString& name) const;

  // The values' texts in id order joined in the map pattern (names are not part of it).
  WideString ToText() const;

  // The structured form: a record {count, elements: [{key, value}]}. Loading replaces the map's
  // contents only when the stream has not failed; a name repeated in the stream keeps its last
  // value.
  void SerializeStructured(SerialNode node);
  void SerializeStructuredAt(SerialNode node, int32 depth);

 private:
  void CloneValues();
  // Replaces the contents by other's, which is left empty before the old contents go.
  void TakeContents(DynamicValueMap& other);
  GrowableArray<WideString> SortedComparedNames() const;
  friend struct internal::DynamicTree;
  // Why value may not be stored in this map (it reaches the map, or it is or holds an object
  // value without a map), or null when it may.
  const char* RefusalOf(const DynamicValue& value) const;
  const DynamicValue* FindOfKind(const WideString& name, int32 kind) const;
  void ReportGetFailure(const WideString& name, int32 kind) const;

  // The object values that hold this map (theirs to count: a copy or a move of the map's
  // contents is not held by them).
  friend class DynamicObjectValue;
  int32 objectHolders_ = 0;
};

// The entry points from a plain stream: a structured view deep enough for
// kMaxDynamicValueDepth levels of values, then the routine on its root.
SerialStream& DynamicValueSerialize(SerialStream& stream, DynamicValueRef& value);
SerialStream& DynamicValueMapSerialize(SerialStream& stream, DynamicValueMap& map);

// A name with an optional map: equal names (exactly), and maps that both are absent, or of
// which the absent one is matched by an empty one, or equal as DynamicValueMap::Equals.
struct DynamicValueMapRecord {
  WideString name;
  DynamicValueMapRef map;
};
bool DynamicValueMapRecordEqual(const DynamicValueMapRecord& a, const DynamicValueMapRecord& b);

}  // namespace keel

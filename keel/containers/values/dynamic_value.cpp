#include "keel/containers/values/dynamic_value.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/sorting.h"
#include "keel/containers/values/container_serial_forms.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel {

using namespace dynamic_value_texts;

namespace {

template <typename T, typename... Args>
DynamicValueRef MakeValue(Args&&... args) {
  return MakeCounted<T, RefMode::kSingleThreaded>(std::forward<Args>(args)...);
}

// Units compared with ASCII letters folded, every unit, then the length: zero exactly when
// WideString::Equals without case says equal.
int32 CompareFolded(const WideString& a, const WideString& b) {
  const int32 n = a.Len() < b.Len() ? a.Len() : b.Len();
  for (int32 i = 0; i < n; ++i) {
    char16 x = a.Chars()[i];
    char16 y = b.Chars()[i];
    if (static_cast<uint32>(x - u'A') < 26u) x = static_cast<char16>(x + 32);
    if (static_cast<uint32>(y - u'A') < 26u) y = static_cast<char16>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.Len() - b.Len();
}

bool HasUncomparedPrefix(const WideString& name) {
  static const int32 prefixLength = WideString(kUncomparedKeyPrefix).Len();
  return name.Len() >= prefixLength &&
         StringCompareNoCaseN(name.Chars(), kUncomparedKeyPrefix, static_cast<uint64>(prefixLength)) == 0;
}

bool RefLess(const DynamicValueRef& a, const DynamicValueRef& b) { return DynamicValueLess(a, b); }

DynamicValueArray SortedCopy(const DynamicValueArray& elements) {
  DynamicValueArray copy;
  copy.ReserveAtLeast(elements.Count());
  for (const DynamicValueRef& element : elements) {
    KEEL_CHECK_MSG(!element.IsEmpty(), "an array value holds an empty element");
    copy.Add(element);
  }
  IntroSort(copy.Data(), copy.Count(), RefLess);
  return copy;
}

WideString JoinTexts(const DynamicValueArray& values, const char16* pattern) {
  WideString joined;
  for (const DynamicValueRef& value : values) {
    KEEL_CHECK_MSG(!value.IsEmpty(), "a value without an object in a list or map");
    if (!joined.IsEmpty()) joined.AppendUnits(kSeparator, 2);
    const WideString text = value->ToText();
    joined.AppendUnits(text.Chars(), text.Len());
  }
  return StringFormat(pattern, joined);
}

bool MapsBothAbsentOrEqual(const DynamicValueMapRef& a, const DynamicValueMapRef& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return DynamicValueMap::Equals(*a, *b);
}

// The structured routines carry the depth of the value they stand at (the root is 1).
bool EnterDepth(SerialNode node, int32 depth) {
  if (depth <= kMaxDynamicValueDepth) return true;
  node.Stream().MarkFailed();
  return false;
}

void SerializeValueAt(SerialNode node, DynamicValueRef& value, int32 depth) {
  if (!EnterDepth(node, depth)) return;
  const SerialRecord record = node.EnterRecord();
  if (!node.IsLoading()) {
    KEEL_CHECK_MSG(!value.IsEmpty(), "writing an empty value reference");
    int32 kind = value->GetKind();
    record.EnterField(kKindField) << kind;
    value->SaveStructured(record.EnterField(kPayloadField), depth);
    return;
  }
  KEEL_CHECK_MSG(value.IsEmpty(), "reading a value into a reference that holds one");
  int32 kind = 0;
  record.EnterField(kKindField) << kind;
  if (node.HasError()) return;
  const SerialNode payload = record.EnterField(kPayloadField);
  switch (kind) {
    case kDynamicBool: {
      bool flag = false;
      payload << flag;
      if (!node.HasError()) value = MakeValue<DynamicBoolValue>(flag);
      return;
    }
    case kDynamicString: {
      WideString text;
      payload << text;
      if (!node.HasError()) value = MakeValue<DynamicStringValue>(text);
      return;
    }
    case kDynamicArray: {
      int32 count = 0;
      SerialArray array = payload.EnterArray(count);
      DynamicValueArray elements;
      elements.ReserveAtLeast(PresizeCount(count, sizeof(DynamicValueRef)));
      for (int32 i = 0; i < count && !node.HasError(); ++i) {
        DynamicValueRef element;
        SerializeValueAt(array.EnterElement(), element, depth + 1);
        if (!node.HasError()) elements.Add(std::move(element));
      }
      if (!node.HasError()) value = MakeValue<DynamicArrayValue>(elements);
      return;
    }
    case kDynamicObject: {
      DynamicValueMapRef map = MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>();
      map->SerializeStructuredAt(payload, depth + 1);
      if (!node.HasError()) value = MakeValue<DynamicObjectValue>(std::move(map));
      return;
    }
    default:
      // An unknown kind is damaged data.
      node.Stream().MarkFailed();
      return;
  }
}

}  // namespace

// Releases trees without nesting destructors: a value whose last reference goes hands what it
// holds to a list first, and the list is released one value at a time, so a chain of 100,000
// maps takes the stack of one.
struct internal::DynamicTreeRelease {
  // Only lists and maps hold further values; the others are released in place.
  static bool HoldsValues(const DynamicValueRef& value) {
    if (value.IsEmpty()) return false;
    const int32 kind = value->GetKind();
    return kind == kDynamicArray || kind == kDynamicObject;
  }
  static void TakeHolders(DynamicValueArray& values, DynamicValueArray& out) {
    for (DynamicValueRef& value : values) {
      if (HoldsValues(value)) new (out) DynamicValueRef(std::move(value));
    }
  }
  static void TakeHolders(DynamicValueMap& map, DynamicValueArray& out) {
    for (DynamicValueMap::Pair& pair : static_cast<DynamicValueMap::Base&>(map)) {
      if (HoldsValues(pair.value)) new (out) DynamicValueRef(std::move(pair.value));
    }
  }
  // Takes what the value holds when this is its last reference, so releasing it releases no
  // further list or map.
  static void TakeChildren(DynamicValueRef& value, DynamicValueArray& out) {
    if (value.GetController()->SharedCount() != 1) return;
    if (value->GetKind() == kDynamicArray) {
      TakeHolders(static_cast<DynamicArrayValue&>(*value).elements_, out);
      return;
    }
    DynamicValueMapRef& map = static_cast<DynamicObjectValue&>(*value).map_;
    if (!map.IsEmpty() && map.GetController()->SharedCount() == 1) TakeHolders(*map, out);
  }
  static void Release(DynamicValueArray& pending) {
    while (pending.Count() > 0) {
      const int32 last = pending.Count() - 1;
      DynamicValueRef value(std::move(pending[last]));
      pending.RemoveAt(last, 1, false);
      TakeChildren(value, pending);
    }  // each value goes here, holding no list or map it could release in turn
  }
};

namespace {

// A structured view nests records, arrays and maps four levels deep for each level of values
// (value record, map record, element array, element record).
constexpr int32 kStructuredLevelsPerValue = 4;
constexpr int32 kViewDepth = kStructuredLevelsPerValue * (kMaxDynamicValueDepth + 1);

}  // namespace

// ---- DynamicValue ----

void DynamicValue::ReportUnsupportedAccess(const char16* requestedKind) const {
  KEEL_LOG(GeneralLog, kLogLevelFatal, u"A %s value was asked for its %s", GetTypeName(), requestedKind);
}

bool DynamicValue::AsFlag() const {
  ReportUnsupportedAccess(u"flag");
  return false;
}
WideString DynamicValue::AsText() const {
  ReportUnsupportedAccess(u"text");
  return WideString();
}
DynamicValueArray DynamicValue::AsList() const {
  ReportUnsupportedAccess(u"list");
  return DynamicValueArray();
}
DynamicValueMapRef DynamicValue::AsMap() const {
  ReportUnsupportedAccess(u"map");
  return DynamicValueMapRef();
}

void DynamicValue::SerializeStructured(SerialNode node, DynamicValueRef& value) { SerializeValueAt(node, value, 1); }

bool DynamicValuesEqual(const DynamicValueRef& a, const DynamicValueRef& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return a->GetKind() == b->GetKind() && a->Equals(*b);
}

bool DynamicValueLess(const DynamicValueRef& a, const DynamicValueRef& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && !b.IsEmpty();
  const int32 kindA = a->GetKind();
  const int32 kindB = b->GetKind();
  if (kindA != kindB) return kindA < kindB;
  return a->LessThan(*b);
}

// ---- the kinds ----

DynamicValueRef DynamicBoolValue::Clone() const { return MakeValue<DynamicBoolValue>(value_); }
bool DynamicBoolValue::Equals(const DynamicValue& other) const {
  return value_ == static_cast<const DynamicBoolValue&>(other).value_;
}
bool DynamicBoolValue::LessThan(const DynamicValue& other) const {
  return !value_ && static_cast<const DynamicBoolValue&>(other).value_;
}
WideString DynamicBoolValue::ToText() const { return WideString(BoolToText(value_)); }
void DynamicBoolValue::SaveStructured(SerialNode node, int32) const {
  KEEL_CHECK_MSG(!node.IsLoading(), "saving a value into a loading stream");
  bool flag = value_;
  node << flag;
}

DynamicValueRef DynamicStringValue::Clone() const { return MakeValue<DynamicStringValue>(text_); }
bool DynamicStringValue::Equals(const DynamicValue& other) const {
  return WideString::Equals(text_, static_cast<const DynamicStringValue&>(other).text_, true);
}
bool DynamicStringValue::LessThan(const DynamicValue& other) const {
  return CompareFolded(text_, static_cast<const DynamicStringValue&>(other).text_) < 0;
}
void DynamicStringValue::SaveStructured(SerialNode node, int32) const {
  KEEL_CHECK_MSG(!node.IsLoading(), "saving a value into a loading stream");
  WideString copy = text_;
  node << copy;
}

DynamicArrayValue::DynamicArrayValue(const DynamicValueArray& elements) : elements_(elements) {
  for (const DynamicValueRef& element : elements_) {
    KEEL_CHECK_MSG(!element.IsEmpty(), "an array value made with an empty element");
  }
}

DynamicArrayValue::~DynamicArrayValue() {
  DynamicValueArray pending;
  internal::DynamicTreeRelease::TakeHolders(elements_, pending);
  internal::DynamicTreeRelease::Release(pending);
}

DynamicValueRef DynamicArrayValue::Clone() const {
  DynamicValueArray clones;
  clones.ReserveAtLeast(elements_.Count());
  for (const DynamicValueRef& element : elements_) {
    KEEL_CHECK_MSG(!element.IsEmpty(), "cloning an empty array element");
    clones.Add(element->Clone());
  }
  return MakeValue<DynamicArrayValue>(clones);
}

bool DynamicArrayValue::Equals(const DynamicValue& other) const {
  const DynamicValueArray& theirs = static_cast<const DynamicArrayValue&>(other).elements_;
  if (elements_.Count() != theirs.Count()) return false;
  const DynamicValueArray a = SortedCopy(elements_);
  const DynamicValueArray b = SortedCopy(theirs);
  for (int32 i = 0; i < a.Count(); ++i) {
    if (!DynamicValuesEqual(a[i], b[i])) return false;
  }
  return true;
}

bool DynamicArrayValue::LessThan(const DynamicValue& other) const {
  const DynamicValueArray a = SortedCopy(elements_);
  const DynamicValueArray b = SortedCopy(static_cast<const DynamicArrayValue&>(other).elements_);
  for (int32 i = 0; i < a.Count(); ++i) {
    if (i >= b.Count()) return false;
    if (!DynamicValuesEqual(a[i], b[i])) return DynamicValueLess(a[i], b[i]);
  }
  return a.Count() < b.Count();
}

WideString DynamicArrayValue::ToText() const { return JoinTexts(elements_, kListPattern); }

void DynamicArrayValue::SaveStructured(SerialNode node, int32 depth) const {
  KEEL_CHECK_MSG(!node.IsLoading(), "saving a value into a loading stream");
  int32 count = elements_.Count();
  SerialArray array = node.EnterArray(count);
  for (int32 i = 0; i < count; ++i) {
    KEEL_CHECK_MSG(elements_.Count() == count, "an array value changed while it was saved");
    DynamicValueRef element = elements_[i];
    SerializeValueAt(array.EnterElement(), element, depth + 1);
  }
}

DynamicValueRef DynamicObjectValue::Clone() const {
  if (map_.IsEmpty()) return MakeValue<DynamicObjectValue>(DynamicValueMapRef());
  return MakeValue<DynamicObjectValue>(map_->CloneShared());
}

bool DynamicObjectValue::Equals(const DynamicValue& other) const {
  return MapsBothAbsentOrEqual(map_, static_cast<const DynamicObjectValue&>(other).map_);
}

bool DynamicObjectValue::LessThan(const DynamicValue& other) const {
  const DynamicValueMapRef& theirs = static_cast<const DynamicObjectValue&>(other).map_;
  if (map_.IsEmpty() || theirs.IsEmpty()) return map_.IsEmpty() && !theirs.IsEmpty();
  return DynamicValueMap::Less(*map_, *theirs);
}

WideString DynamicObjectValue::ToText() const {
  if (map_.IsEmpty()) return DynamicValueMap().ToText();
  return map_->ToText();
}

void DynamicObjectValue::SaveStructured(SerialNode node, int32 depth) const {
  KEEL_CHECK_MSG(!node.IsLoading(), "saving a value into a loading stream");
  if (map_.IsEmpty()) {
    DynamicValueMap().SerializeStructuredAt(node, depth + 1);
    return;
  }
  map_->SerializeStructuredAt(node, depth + 1);
}

// ---- DynamicValueMap ----

// The copy takes the source's slots and buckets as they are (no key is hashed again) and then
// replaces each shared value by its clone.
DynamicValueMap::DynamicValueMap(const DynamicValueMap& other) : Base(other) { CloneValues(); }

DynamicValueMap& DynamicValueMap::operator=(const DynamicValueMap& other) {
  if (this == &other) return *this;
  DynamicValueMap copy(other);  // before the old contents go: they may hold other
  *this = std::move(copy);
  return *this;
}

DynamicValueMap::~DynamicValueMap() {
  DynamicValueArray pending;
  internal::DynamicTreeRelease::TakeHolders(*this, pending);
  internal::DynamicTreeRelease::Release(pending);
}

void DynamicValueMap::CloneValues() {
  GrowableArray<int32> withoutValue;
  for (auto it = Base::begin(); it != Base::end(); ++it) {
    if (it->value.IsEmpty()) {
      withoutValue.Add(it.Id());
    } else {
      it->value = it->value->Clone();
    }
  }
  for (const int32 id : withoutValue) RemoveById(id);
}

DynamicValueMapRef DynamicValueMap::CloneShared() const {
  return MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>(*this);
}

bool DynamicValueMap::Equals(const DynamicValueMap& a, const DynamicValueMap& b) {
  if (a.Count() != b.Count()) return false;
  for (const Pair& pair : a) {
    if (HasUncomparedPrefix(pair.key)) continue;
    const DynamicValueRef* theirs = b.Find(pair.key);
    if (theirs == nullptr || !DynamicValuesEqual(pair.value, *theirs)) return false;
  }
  // A name of b that a lacks is caught by the counts unless a holds an uncompared name in its
  // place.
  for (const Pair& pair : b) {
    if (!HasUncomparedPrefix(pair.key) && a.Find(pair.key) == nullptr) return false;
  }
  return true;
}

// The names whose values equality compares, in the folded order.
GrowableArray<WideString> DynamicValueMap::SortedComparedNames() const {
  GrowableArray<WideString> names;
  names.ReserveAtLeast(Count());
  for (const Pair& pair : *this) {
    if (!HasUncomparedPrefix(pair.key)) names.Add(pair.key);
  }
  IntroSort(names.Data(), names.Count(), [](const WideString& x, const WideString& y) { return CompareFolded(x, y) < 0; });
  return names;
}

// The order agrees with Equals: a name with the uncompared prefix counts, but neither it nor
// its value is compared, so two maps are in neither order exactly when they are equal (and an
// array of maps sorts the same whatever such values hold).
bool DynamicValueMap::Less(const DynamicValueMap& a, const DynamicValueMap& b) {
  const GrowableArray<WideString> namesA = a.SortedComparedNames();
  const GrowableArray<WideString> namesB = b.SortedComparedNames();
  for (int32 i = 0; i < namesA.Count(); ++i) {
    if (i >= namesB.Count()) return false;
    const int32 order = CompareFolded(namesA[i], namesB[i]);
    if (order != 0) return order < 0;
  }
  if (namesA.Count() != namesB.Count()) return true;
  if (a.Count() != b.Count()) return a.Count() < b.Count();
  for (const WideString& key : namesA) {
    const DynamicValueRef* x = a.Find(key);
    const DynamicValueRef* y = b.Find(key);
    if (DynamicValueLess(*x, *y)) return true;
    if (!DynamicValuesEqual(*x, *y)) return false;
  }
  return false;
}

// One walk for both refusals, with a list rather than recursion: a value built elsewhere may
// nest deeper than the stack would take.
const char* DynamicValueMap::RefusalOf(const DynamicValue& value) const {
  GrowableArray<const DynamicValue*> pending;
  pending.Add(&value);
  while (pending.Count() > 0) {
    const DynamicValue* at = pending[pending.Count() - 1];
    pending.RemoveAt(pending.Count() - 1, 1, false);
    if (at->GetKind() == kDynamicArray) {
      for (const DynamicValueRef& element : static_cast<const DynamicArrayValue*>(at)->Elements()) {
        if (!element.IsEmpty()) pending.Add(element.Get());
      }
    } else if (at->GetKind() == kDynamicObject) {
      const DynamicValueMapRef& map = static_cast<const DynamicObjectValue*>(at)->Map();
      if (map.IsEmpty()) return "setting a map's field to a value that holds an object value without a map";
      if (map.Get() == this) return "setting a map's field to a value that holds the map";
      for (const Pair& pair : *map) {
        if (!pair.value.IsEmpty()) pending.Add(pair.value.Get());
      }
    }
  }
  return nullptr;
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, bool flag) {
  return SetField(name, MakeValue<DynamicBoolValue>(flag));
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, const WideString& text) {
  return SetField(name, MakeValue<DynamicStringValue>(text));
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, const DynamicValueArray& elements) {
  return SetField(name, MakeValue<DynamicArrayValue>(elements));
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, const DynamicValueMapRef& map) {
  if (map.IsEmpty()) return nullptr;
  return SetField(name, MakeValue<DynamicObjectValue>(map));
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, const DynamicValueRef& value) {
  if (value.IsEmpty()) return nullptr;
  const char* refusal = RefusalOf(*value);
  if (!KEEL_ENSURE_MSG(refusal == nullptr, refusal)) return nullptr;
  return Add(name, value)->Get();
}

bool DynamicValueMap::Contains(const WideString& name) const {
  const DynamicValueRef* value = Find(name);
  return value != nullptr && !value->IsEmpty();
}

const DynamicValue* DynamicValueMap::FindOfKind(const WideString& name, int32 kind) const {
  const DynamicValueRef* value = Find(name);
  if (value == nullptr || value->IsEmpty() || (*value)->GetKind() != kind) return nullptr;
  return value->Get();
}

bool DynamicValueMap::TryGetFlag(const WideString& name, bool* out) const {
  const DynamicValue* value = FindOfKind(name, kDynamicBool);
  if (value == nullptr) return false;
  *out = value->AsFlag();
  return true;
}
bool DynamicValueMap::TryGetText(const WideString& name, WideString* out) const {
  const DynamicValue* value = FindOfKind(name, kDynamicString);
  if (value == nullptr) return false;
  *out = value->AsText();
  return true;
}
bool DynamicValueMap::TryGetList(const WideString& name, DynamicValueArray* out) const {
  const DynamicValue* value = FindOfKind(name, kDynamicArray);
  if (value == nullptr) return false;
  *out = value->AsList();
  return true;
}
bool DynamicValueMap::TryGetMap(const WideString& name, DynamicValueMapRef* out) const {
  const DynamicValue* value = FindOfKind(name, kDynamicObject);
  if (value == nullptr) return false;
  *out = value->AsMap();
  return true;
}

void DynamicValueMap::ReportGetFailure(const WideString& name, int32 kind) const {
  const DynamicValueRef* value = Find(name);
  if (value == nullptr || value->IsEmpty()) {
    KEEL_LOG(GeneralLog, kLogLevelFatal, u"No value named \"%s\" in the map", name.Chars());
  } else if ((*value)->GetKind() != kind) {
    KEEL_LOG(GeneralLog, kLogLevelFatal, u"The value named \"%s\" is a %s value, not of kind %d", name.Chars(),
             (*value)->GetTypeName(), kind);
  }
}

bool DynamicValueMap::GetFlag(const WideString& name) const {
  bool flag = false;
  if (!TryGetFlag(name, &flag)) ReportGetFailure(name, kDynamicBool);
  return flag;
}
WideString DynamicValueMap::GetText(const WideString& name) const {
  WideString text;
  if (!TryGetText(name, &text)) ReportGetFailure(name, kDynamicString);
  return text;
}
DynamicValueArray DynamicValueMap::GetList(const WideString& name) const {
  DynamicValueArray list;
  if (!TryGetList(name, &list)) ReportGetFailure(name, kDynamicArray);
  return list;
}
DynamicValueMapRef DynamicValueMap::GetMap(const WideString& name) const {
  DynamicValueMapRef map;
  if (!TryGetMap(name, &map)) ReportGetFailure(name, kDynamicObject);
  return map;
}

WideString DynamicValueMap::ToText() const {
  DynamicValueArray values;
  CopyCountedRefsToArray(values);
  return JoinTexts(values, kMapPattern);
}

void DynamicValueMap::SerializeStructured(SerialNode node) { SerializeStructuredAt(node, 1); }

void DynamicValueMap::SerializeStructuredAt(SerialNode node, int32 depth) {
  if (!EnterDepth(node, depth)) return;
  const SerialRecord record = node.EnterRecord();
  if (!node.IsLoading()) {
    int32 count = Count();
    record.EnterField(kCountField) << count;
    SerialArray elements = record.EnterField(kElementsField).EnterArray(count);
    for (Pair& pair : static_cast<Base&>(*this)) {
      const SerialRecord element = elements.EnterElement().EnterRecord();
      element.EnterField(kKeyField) << pair.key;
      SerializeValueAt(element.EnterField(kPayloadField), pair.value, depth);
    }
    return;
  }
  int32 count = 0;
  record.EnterField(kCountField) << count;
  if (node.HasError()) return;
  int32 arrayCount = 0;
  SerialArray elements = record.EnterField(kElementsField).EnterArray(arrayCount);
  if (node.HasError()) return;
  if (count != arrayCount) {
    node.Stream().MarkFailed();
    return;
  }
  DynamicValueMap loaded;
  loaded.Reserve(PresizeCount(count, sizeof(DynamicValueMap::Element)));
  for (int32 i = 0; i < count && !node.HasError(); ++i) {
    const SerialRecord element = elements.EnterElement().EnterRecord();
    WideString key;
    element.EnterField(kKeyField) << key;
    DynamicValueRef value;
    SerializeValueAt(element.EnterField(kPayloadField), value, depth);
    if (!node.HasError()) loaded.Add(std::move(key), std::move(value));
  }
  if (!node.HasError()) *this = std::move(loaded);
}

SerialStream& DynamicValueSerialize(SerialStream& stream, DynamicValueRef& value) {
  StructuredSerialStream view(stream, kViewDepth);
  DynamicValue::SerializeStructured(view.Root(), value);
  view.Close();
  return stream;
}

SerialStream& DynamicValueMapSerialize(SerialStream& stream, DynamicValueMap& map) {
  StructuredSerialStream view(stream, kViewDepth);
  map.SerializeStructured(view.Root());
  view.Close();
  return stream;
}

bool DynamicValueMapRecordEqual(const DynamicValueMapRecord& a, const DynamicValueMapRecord& b) {
  if (!WideString::Equals(a.name, b.name, false)) return false;
  if (a.map.IsEmpty() || b.map.IsEmpty()) {
    if (a.map.IsEmpty() && b.map.IsEmpty()) return true;
    const DynamicValueMapRef& present = a.map.IsEmpty() ? b.map : a.map;
    return present->Count() == 0;
  }
  const DynamicValueMap& x = *a.map;
  const DynamicValueMap& y = *b.map;
  if (x.Count() != y.Count()) return false;
  for (const auto& pair : x) {
    const DynamicValueRef* theirs = y.Find(pair.key);
    if (theirs == nullptr || !DynamicValuesEqual(pair.value, *theirs)) return false;
  }
  return true;
}

}  // namespace keel

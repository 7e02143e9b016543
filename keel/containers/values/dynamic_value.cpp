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

int32 Sign(int32 x) { return (x > 0) - (x < 0); }

void AppendUnitsUpToZero(WideString& text, const char16* units) {
  int32 n = 0;
  while (units[n] != 0) ++n;
  text.AppendUnits(units, n);
}

// The part of a list or map pattern before its "%s", or the part after it.
void AppendPatternPart(WideString& text, const char16* pattern, bool opening) {
  const char16* at = pattern;
  while (at[0] != 0 && !(at[0] == u'%' && at[1] == u's')) ++at;
  if (opening) {
    text.AppendUnits(pattern, static_cast<int32>(at - pattern));
  } else if (at[0] != 0) {
    AppendUnitsUpToZero(text, at + 2);
  }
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

// The tree algorithms of the value family. Each is a loop over a list of pending work on the
// heap rather than a call per level, so that a chain of 100,000 maps takes the stack of one.
struct internal::DynamicTree {
  using Base = DynamicValueMap::Base;

  static bool HoldsValues(const DynamicValue& value) {
    const int32 kind = value.GetKind();
    return kind == kDynamicArray || kind == kDynamicObject;
  }
  static const DynamicValueArray& ElementsOf(const DynamicValue& list) {
    return static_cast<const DynamicArrayValue&>(list).elements_;
  }
  static const DynamicValueMapRef& MapOf(const DynamicValue& object) {
    return static_cast<const DynamicObjectValue&>(object).map_;
  }

  // The values a list or map holds, one at a time: the elements in order, a map's values in id
  // order; nothing for a flag, a text or an object value without a map.
  class Held {
   public:
    Held() = default;
    explicit Held(const DynamicValueArray& elements) : elements_(&elements) {}
    explicit Held(const DynamicValueMap& map) : map_(&map) {}
    static Held Of(const DynamicValue& value) {
      if (value.GetKind() == kDynamicArray) return Held(ElementsOf(value));
      if (value.GetKind() == kDynamicObject && !MapOf(value).IsEmpty()) return Held(*MapOf(value));
      return Held();
    }
    // The next value, or null after the last.
    const DynamicValueRef* Next() {
      if (elements_ != nullptr) return next_ < elements_->Count() ? &(*elements_)[next_++] : nullptr;
      if (map_ == nullptr) return nullptr;
      const Base& base = *map_;
      while (next_ < base.GetSlots().SlotCount()) {
        const int32 id = next_++;
        if (base.IsValidId(id)) return &base[id].value;
      }
      return nullptr;
    }

   private:
    const DynamicValueArray* elements_ = nullptr;
    const DynamicValueMap* map_ = nullptr;
    int32 next_ = 0;
  };

  // ---- release ----
  // A value whose last reference goes hands what it holds to a list first, and the list is
  // released one value at a time.
  static bool HoldsValues(const DynamicValueRef& value) { return !value.IsEmpty() && HoldsValues(*value); }
  static void TakeHolders(DynamicValueArray& values, DynamicValueArray& out) {
    for (DynamicValueRef& value : values) {
      if (HoldsValues(value)) new (out) DynamicValueRef(std::move(value));
    }
  }
  static void TakeHolders(DynamicValueMap& map, DynamicValueArray& out) {
    for (DynamicValueMap::Pair& pair : static_cast<Base&>(map)) {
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

  // ---- what a map may hold ----
  enum class Refusal { kNone, kReachesTarget, kObjectWithoutMap };

  // Walks the lists and maps reached from the values added, each distinct one once (a subtree
  // shared along many paths is walked once), and finds the first reason why target may not
  // hold them: it reaches target, or (when asked) it is or holds an object value without a map.
  // A map's values hold no object value without a map (every way into a map refuses one), so
  // the walk goes into maps only to look for target, and only when target can be reached at
  // all: when an object value holds it. A tree built bottom up, each map given the one below,
  // then costs a step per level rather than a walk of the tree below.
  class StoreWalk {
   public:
    StoreWalk(const DynamicValueMap& target, bool objectsWithoutMapRefused)
        : target_(target),
          objectsWithoutMapRefused_(objectsWithoutMapRefused),
          targetReachable_(target.objectHolders_ > 0) {}
    void Add(const DynamicValue* value) {
      if (value != nullptr && HoldsValues(*value) && FirstMeeting(value)) pending_.Add(value);
    }
    Refusal Run() {
      while (pending_.Count() > 0) {
        const DynamicValue* at = pending_[pending_.Count() - 1];
        pending_.RemoveAt(pending_.Count() - 1, 1, false);
        if (at->GetKind() == kDynamicObject) {
          const DynamicValueMapRef& map = MapOf(*at);
          if (map.IsEmpty()) {
            if (objectsWithoutMapRefused_) return Refusal::kObjectWithoutMap;
            continue;
          }
          if (map.Get() == &target_) return Refusal::kReachesTarget;
          if (!targetReachable_ || !FirstMeeting(map.Get())) continue;
        }
        Held held = Held::Of(*at);
        while (const DynamicValueRef* value = held.Next()) Add(value->Get());
      }
      return Refusal::kNone;
    }

   private:
    bool FirstMeeting(const void* node) {
      bool present = false;
      seen_.Add(node, &present);
      return !present;
    }
    const DynamicValueMap& target_;
    const bool objectsWithoutMapRefused_;
    const bool targetReachable_;
    GrowableArray<const DynamicValue*> pending_;
    HashSet<const void*> seen_;  // lists, object values and maps added or walked
  };

  // Whether a value of source reaches target.
  static bool Reaches(const DynamicValueMap& source, const DynamicValueMap& target) {
    StoreWalk walk(target, false);
    Held held(source);
    while (const DynamicValueRef* value = held.Next()) walk.Add(value->Get());
    return walk.Run() == Refusal::kReachesTarget;
  }

  // ---- deep copy ----
  // Made top down: a list or map is first copied with its values still shared, and the slots
  // holding them wait on a list, each to be replaced by its own copy in turn. A list, map or
  // object value met along several paths is copied once, and each of those paths in the copy
  // meets that one copy: the copy has the shape of the original, and values shared along 2^60
  // paths through 61 lists take 61 copies, not 2^60.
  class Copier {
   public:
    DynamicValueRef Copy(const DynamicValue& value) {
      DynamicValueRef copy = Node(value);
      Run();
      return copy;
    }
    // The map's values, still another's, replaced by their copies; pairs without a value are
    // dropped.
    void CopyValues(DynamicValueMap& map) {
      ListSlots(map);
      Run();
    }

   private:
    void ListSlots(DynamicValueMap& map) {
      GrowableArray<int32> withoutValue;
      Base& base = map;
      for (auto it = base.begin(); it != base.end(); ++it) {
        if (it->value.IsEmpty()) {
          withoutValue.Add(it.Id());
        } else {
          pending_.Add(&it->value);
        }
      }
      for (const int32 id : withoutValue) base.RemoveById(id);  // the other slots stay where they are
    }
    DynamicValueRef Node(const DynamicValue& value) {
      if (value.GetKind() == kDynamicArray) {
        DynamicValueRef copy = MakeValue<DynamicArrayValue>(ElementsOf(value));
        for (DynamicValueRef& element : static_cast<DynamicArrayValue&>(*copy).elements_) pending_.Add(&element);
        return copy;
      }
      if (value.GetKind() == kDynamicObject) {
        const DynamicValueMapRef& map = MapOf(value);
        if (map.IsEmpty()) return MakeValue<DynamicObjectValue>(DynamicValueMapRef());
        // A map that more than one object value holds (or anyone else) may be met again.
        const bool shared = map.GetController()->SharedCount() > 1;
        if (shared) {
          if (const DynamicValueMapRef* made = maps_.Find(map.Get())) return MakeValue<DynamicObjectValue>(*made);
        }
        DynamicValueMapRef copy = MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>();
        static_cast<Base&>(*copy) = static_cast<const Base&>(*map);  // slots and buckets as they are
        ListSlots(*copy);
        if (shared) maps_.Add(map.Get(), copy);
        return MakeValue<DynamicObjectValue>(std::move(copy));
      }
      return value.Clone();  // a flag or a text
    }
    void Run() {
      while (pending_.Count() > 0) {
        DynamicValueRef* slot = pending_[pending_.Count() - 1];
        pending_.RemoveAt(pending_.Count() - 1, 1, false);
        const DynamicValue& original = **slot;
        // A slot's value is held by the original's holder and by the slot itself; a value held
        // more widely may be met again (the originals outlive the copy, so their addresses name
        // them throughout).
        if (!HoldsValues(original) || slot->GetController()->SharedCount() <= 2) {
          *slot = Node(original);
          continue;
        }
        if (const DynamicValueRef* made = values_.Find(&original)) {
          *slot = *made;
          continue;
        }
        DynamicValueRef copy = Node(original);
        values_.Add(&original, copy);
        *slot = std::move(copy);
      }
    }

    GrowableArray<DynamicValueRef*> pending_;
    HashMap<const DynamicValue*, DynamicValueRef> values_;
    HashMap<const DynamicValueMap*, DynamicValueMapRef> maps_;
  };
  static DynamicValueRef Copy(const DynamicValue& value) { return Copier().Copy(value); }

  // ---- text ----
  // The element texts joined by the separator inside the list or map pattern, written into one
  // text as the walk meets them.
  static WideString Text(Held root, bool isMap) {
    struct Frame {
      Held held;
      bool isMap;
      bool first;
    };
    WideString text;
    GrowableArray<Frame> frames;
    AppendPatternPart(text, isMap ? kMapPattern : kListPattern, true);
    frames.Add(Frame{root, isMap, true});
    while (frames.Count() > 0) {
      Frame& top = frames[frames.Count() - 1];
      const DynamicValueRef* next = top.held.Next();
      if (next == nullptr) {
        AppendPatternPart(text, top.isMap ? kMapPattern : kListPattern, false);
        frames.RemoveAt(frames.Count() - 1, 1, false);
        continue;
      }
      KEEL_CHECK_MSG(!next->IsEmpty(), "a value without an object in a list or map");
      if (!top.first) AppendUnitsUpToZero(text, kSeparator);
      top.first = false;
      const DynamicValue& value = **next;
      if (HoldsValues(value)) {
        const bool opensMap = value.GetKind() == kDynamicObject;
        AppendPatternPart(text, opensMap ? kMapPattern : kListPattern, true);
        frames.Add(Frame{Held::Of(value), opensMap, true});  // top is not used after this
      } else {
        const WideString leaf = value.ToText();
        text.AppendUnits(leaf.Chars(), leaf.Len());
      }
    }
    return text;
  }

  // ---- equality and order ----
  // What a comparison and the sorts inside it work out once: the sorted copy of each list met,
  // and the pairs of lists and of maps found equal (values shared along many paths are then
  // compared once, not once a path). A list's elements are sorted only after every list below
  // it: a sort then compares values whose lists are all sorted already, so no sort has to wait
  // on another, however deep lists nest in lists.
  class Memo {
   public:
    struct NodePair {
      const void* a;
      const void* b;
      uint32 Hash() const { return KeyRules<const void*>::Hash(a) * 0x9E3779B1u ^ KeyRules<const void*>::Hash(b); }
      bool operator==(const NodePair& other) const { return a == other.a && b == other.b; }
    };
    bool FoundEqual(const void* a, const void* b) const { return equalPairs_.Contains(NodePair{a, b}); }
    void AddEqual(const void* a, const void* b) { equalPairs_.Add(NodePair{a, b}); }

    void Prepare(const DynamicValue& list) {
      if (sorted_.Find(&list) != nullptr) return;
      struct Visit {
        const DynamicValue* value;
        bool expanded;
      };
      GrowableArray<Visit> pending;
      pending.Add(Visit{&list, false});
      while (pending.Count() > 0) {
        const int32 last = pending.Count() - 1;
        const Visit visit = pending[last];
        if (visit.expanded) {
          pending.RemoveAt(last, 1, false);
          if (visit.value->GetKind() == kDynamicArray) Sort(*visit.value);
          continue;
        }
        bool present = false;
        expanded_.Add(visit.value, &present);
        if (present) {  // met along another path and done then: trees hold no cycle
          pending.RemoveAt(last, 1, false);
          continue;
        }
        pending[last].expanded = true;
        Held held = Held::Of(*visit.value);
        while (const DynamicValueRef* value = held.Next()) {
          if (HoldsValues(*value) && !expanded_.Contains(value->Get())) pending.Add(Visit{value->Get(), false});
        }
      }
    }
    // The sorted copy of a prepared list.
    const DynamicValueArray& Of(const DynamicValue& list) const {
      const DynamicValueArray* sorted = sorted_.Find(&list);
      KEEL_CHECK_MSG(sorted != nullptr, "a list compared before it was sorted");
      return *sorted;
    }

   private:
    void Sort(const DynamicValue& list) {
      const DynamicValueArray& elements = ElementsOf(list);
      DynamicValueArray copy;
      copy.ReserveAtLeast(elements.Count());
      for (const DynamicValueRef& element : elements) {
        KEEL_CHECK_MSG(!element.IsEmpty(), "an array value holds an empty element");
        copy.Add(element);
      }
      IntroSort(copy.Data(), copy.Count(), [this](const DynamicValueRef& x, const DynamicValueRef& y) {
        return Comparison(true, *this).Values(x.Get(), y.Get()) < 0;
      });
      sorted_.Add(&list, std::move(copy));
    }
    HashMap<const DynamicValue*, DynamicValueArray> sorted_;
    HashSet<const DynamicValue*> expanded_;
    HashSet<NodePair> equalPairs_;
  };

  // Equality (0 when equal) or the value order (-1, 0 or 1) of two trees, walked pair by pair
  // from a list in the order the order reads them, so the first difference met decides.
  class Comparison {
   public:
    Comparison(bool ordered, Memo& memo) : ordered_(ordered), memo_(memo) {}
    int32 Values(const DynamicValue* a, const DynamicValue* b) {
      const int32 order = ExpandValues(a, b);
      return order != 0 ? order : Run();
    }
    int32 Maps(const DynamicValueMap& a, const DynamicValueMap& b) {
      const int32 order = ExpandMaps(a, b);
      return order != 0 ? order : Run();
    }

   private:
    // Compare two values or two maps; a result; or the pair below is found equal, as every step
    // its expansion left above it was.
    enum StepKind : int32 { kValues, kMaps, kResult, kFoundEqual };
    struct Step {
      const void* a;
      const void* b;
      StepKind kind;
      int32 result;
    };

    int32 Run() {
      while (steps_.Count() > 0) {
        const Step step = steps_[steps_.Count() - 1];
        steps_.RemoveAt(steps_.Count() - 1, 1, false);
        int32 order = step.result;
        if (step.kind == kValues) {
          order = ExpandValues(static_cast<const DynamicValue*>(step.a), static_cast<const DynamicValue*>(step.b));
        } else if (step.kind == kMaps) {
          order = ExpandMaps(*static_cast<const DynamicValueMap*>(step.a), *static_cast<const DynamicValueMap*>(step.b));
        } else if (step.kind == kFoundEqual) {
          memo_.AddEqual(step.a, step.b);
        }
        if (order != 0) return order;
      }
      return 0;
    }

    // Decides the pair at once, or leaves what decides it on the list (first on top).
    int32 ExpandValues(const DynamicValue* a, const DynamicValue* b) {
      if (a == b) return 0;  // every value equals itself
      if (a == nullptr || b == nullptr) return a == nullptr ? -1 : 1;  // empty references first
      const int32 kind = a->GetKind();
      if (kind != b->GetKind()) return Sign(kind - b->GetKind());
      switch (kind) {
        case kDynamicBool:
          return static_cast<int32>(a->AsFlag()) - static_cast<int32>(b->AsFlag());
        case kDynamicString: {
          const WideString& x = static_cast<const DynamicStringValue*>(a)->Text();
          const WideString& y = static_cast<const DynamicStringValue*>(b)->Text();
          if (!ordered_) return WideString::Equals(x, y, true) ? 0 : 1;
          return Sign(CompareFolded(x, y));
        }
        case kDynamicArray:
          return ExpandLists(*a, *b);
        default: {
          const DynamicValueMapRef& x = MapOf(*a);
          const DynamicValueMapRef& y = MapOf(*b);
          if (x.IsEmpty() || y.IsEmpty()) return x.IsEmpty() ? (y.IsEmpty() ? 0 : -1) : 1;  // no map first
          return ExpandMaps(*x, *y);
        }
      }
    }

    // Order-insensitive: the sorted copies element by element, a shorter one that is a prefix
    // of the other first.
    int32 ExpandLists(const DynamicValue& a, const DynamicValue& b) {
      if (!ordered_ && ElementsOf(a).Count() != ElementsOf(b).Count()) return 1;
      if (memo_.FoundEqual(&a, &b)) return 0;
      memo_.Prepare(a);
      memo_.Prepare(b);
      const DynamicValueArray& x = memo_.Of(a);
      const DynamicValueArray& y = memo_.Of(b);
      Push(Step{&a, &b, kFoundEqual, 0});
      Push(Step{nullptr, nullptr, kResult, Sign(x.Count() - y.Count())});
      for (int32 i = (x.Count() < y.Count() ? x.Count() : y.Count()) - 1; i >= 0; --i) {
        Push(Step{x[i].Get(), y[i].Get(), kValues, 0});
      }
      return 0;
    }

    // Equality: equal live counts and every compared name of either map in the other with an
    // equal value. Order: the sorted lists of compared names, then the counts, then the values
    // in name order.
    int32 ExpandMaps(const DynamicValueMap& a, const DynamicValueMap& b) {
      if (&a == &b || memo_.FoundEqual(&a, &b)) return 0;
      if (!ordered_) {
        if (a.Count() != b.Count()) return 1;
        Push(Step{&a, &b, kFoundEqual, 0});
        for (const DynamicValueMap::Pair& pair : a) {
          if (HasUncomparedPrefix(pair.key)) continue;
          const DynamicValueRef* theirs = b.Find(pair.key);
          if (theirs == nullptr) return 1;
          Push(Step{pair.value.Get(), theirs->Get(), kValues, 0});
        }
        // A name of b that a lacks is caught by the counts unless a holds an uncompared name
        // in its place.
        for (const DynamicValueMap::Pair& pair : b) {
          if (!HasUncomparedPrefix(pair.key) && a.Find(pair.key) == nullptr) return 1;
        }
        return 0;
      }
      const GrowableArray<WideString> namesA = a.SortedComparedNames();
      const GrowableArray<WideString> namesB = b.SortedComparedNames();
      for (int32 i = 0; i < namesA.Count(); ++i) {
        if (i >= namesB.Count()) return 1;
        const int32 order = CompareFolded(namesA[i], namesB[i]);
        if (order != 0) return Sign(order);
      }
      if (namesA.Count() != namesB.Count()) return -1;
      if (a.Count() != b.Count()) return Sign(a.Count() - b.Count());
      Push(Step{&a, &b, kFoundEqual, 0});
      for (int32 i = namesA.Count() - 1; i >= 0; --i) {
        Push(Step{a.Find(namesA[i])->Get(), b.Find(namesA[i])->Get(), kValues, 0});
      }
      return 0;
    }

    void Push(const Step& step) { steps_.Add(step); }

    const bool ordered_;
    Memo& memo_;
    GrowableArray<Step, 8> steps_;
  };

  static int32 CompareValues(const DynamicValue* a, const DynamicValue* b, bool ordered) {
    Memo memo;
    return Comparison(ordered, memo).Values(a, b);
  }
  static int32 CompareMaps(const DynamicValueMap& a, const DynamicValueMap& b, bool ordered) {
    Memo memo;
    return Comparison(ordered, memo).Maps(a, b);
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
  return internal::DynamicTree::CompareValues(a.Get(), b.Get(), false) == 0;
}

bool DynamicValueLess(const DynamicValueRef& a, const DynamicValueRef& b) {
  return internal::DynamicTree::CompareValues(a.Get(), b.Get(), true) < 0;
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
  internal::DynamicTree::TakeHolders(elements_, pending);
  internal::DynamicTree::Release(pending);
}

DynamicValueRef DynamicArrayValue::Clone() const { return internal::DynamicTree::Copy(*this); }

bool DynamicArrayValue::Equals(const DynamicValue& other) const {
  return internal::DynamicTree::CompareValues(this, &other, false) == 0;
}

bool DynamicArrayValue::LessThan(const DynamicValue& other) const {
  return internal::DynamicTree::CompareValues(this, &other, true) < 0;
}

WideString DynamicArrayValue::ToText() const {
  return internal::DynamicTree::Text(internal::DynamicTree::Held(elements_), false);
}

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

DynamicObjectValue::DynamicObjectValue(DynamicValueMapRef map) : map_(std::move(map)) {
  if (!map_.IsEmpty()) ++map_->objectHolders_;
}

DynamicObjectValue::~DynamicObjectValue() {
  if (!map_.IsEmpty()) --map_->objectHolders_;
}

DynamicValueRef DynamicObjectValue::Clone() const { return internal::DynamicTree::Copy(*this); }

bool DynamicObjectValue::Equals(const DynamicValue& other) const {
  return internal::DynamicTree::CompareValues(this, &other, false) == 0;
}

bool DynamicObjectValue::LessThan(const DynamicValue& other) const {
  return internal::DynamicTree::CompareValues(this, &other, true) < 0;
}

WideString DynamicObjectValue::ToText() const {
  return internal::DynamicTree::Text(internal::DynamicTree::Held::Of(*this), true);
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
// replaces each shared value by its copy.
DynamicValueMap::DynamicValueMap(const DynamicValueMap& other) : Base(other) { CloneValues(); }

DynamicValueMap& DynamicValueMap::operator=(const DynamicValueMap& other) {
  if (this == &other) return *this;
  DynamicValueMap copy(other);  // before the old contents go: they may hold other
  TakeContents(copy);
  return *this;
}

DynamicValueMap& DynamicValueMap::operator=(DynamicValueMap&& other) noexcept {
  if (this == &other) return *this;
  // Taking contents that reach this map would make it hold itself; their copy reaches only
  // this map's old contents, which it holds as values of its own. Values reach a map only
  // through the object values that hold it.
  if (objectHolders_ > 0 && internal::DynamicTree::Reaches(other, *this)) {
    return *this = static_cast<const DynamicValueMap&>(other);
  }
  TakeContents(other);
  return *this;
}

void DynamicValueMap::TakeContents(DynamicValueMap& other) {
  Base taken(std::move(static_cast<Base&>(other)));  // other is empty before the old contents go
  Base::operator=(std::move(taken));
}

DynamicValueMap::~DynamicValueMap() {
  DynamicValueArray pending;
  internal::DynamicTree::TakeHolders(*this, pending);
  internal::DynamicTree::Release(pending);
}

void DynamicValueMap::CloneValues() { internal::DynamicTree::Copier().CopyValues(*this); }

DynamicValueMapRef DynamicValueMap::CloneShared() const {
  return MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>(*this);
}

bool DynamicValueMap::Equals(const DynamicValueMap& a, const DynamicValueMap& b) {
  return internal::DynamicTree::CompareMaps(a, b, false) == 0;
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
  return internal::DynamicTree::CompareMaps(a, b, true) < 0;
}

// One walk for both refusals, with a list rather than recursion: a value built elsewhere may
// nest deeper than the stack would take.
const char* DynamicValueMap::RefusalOf(const DynamicValue& value) const {
  using Tree = internal::DynamicTree;
  Tree::StoreWalk walk(*this, true);
  walk.Add(&value);
  switch (walk.Run()) {
    case Tree::Refusal::kReachesTarget: return "setting a map's field to a value that holds the map";
    case Tree::Refusal::kObjectWithoutMap:
      return "setting a map's field to a value that holds an object value without a map";
    default: return nullptr;
  }
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, bool flag) {
  return SetField(name, MakeValue<DynamicBoolValue>(flag));
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, const WideString& text) {
  return SetField(name, MakeValue<DynamicStringValue>(text));
}

DynamicValue* DynamicValueMap::SetField(const WideString& name, const DynamicValueArray& elements) {
  // Refused here, before an array value is made of them: its constructor takes no empty element.
  for (const DynamicValueRef& element : elements) {
    if (!KEEL_ENSURE_MSG(!element.IsEmpty(), "setting a map's field to an array that holds an empty reference")) {
      return nullptr;
    }
  }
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
  return internal::DynamicTree::Text(internal::DynamicTree::Held(*this), true);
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
  if (!node.HasError()) TakeContents(loaded);  // new values: none reaches this map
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

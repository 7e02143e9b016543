#include "keel/containers/values/dynamic_value.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

DynamicValueRef Flag(bool value) { return MakeCounted<DynamicBoolValue, RefMode::kSingleThreaded>(value); }
DynamicValueRef Str(const char16* text) {
  return MakeCounted<DynamicStringValue, RefMode::kSingleThreaded>(WideString(text));
}
DynamicValueRef Array(std::initializer_list<DynamicValueRef> elements) {
  DynamicValueArray array;
  for (const DynamicValueRef& e : elements) array.Add(e);
  return MakeCounted<DynamicArrayValue, RefMode::kSingleThreaded>(array);
}
using Field = std::pair<const char16*, DynamicValueRef>;
DynamicValueMapRef Map(std::initializer_list<Field> fields) {
  auto map = MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>();
  for (const Field& f : fields) map->SetField(WideString(f.first), f.second);
  return map;
}
DynamicValueRef Object(DynamicValueMapRef map) {
  return MakeCounted<DynamicObjectValue, RefMode::kSingleThreaded>(std::move(map));
}
DynamicValueRef Object(std::initializer_list<Field> fields) { return Object(Map(fields)); }
const char16* kSkip = u"__note";

TEST(DynamicValueTest, EqualityAndOrderEdgeCases) {
  struct Case {
    const char* what;
    DynamicValueRef a;
    DynamicValueRef b;
    bool equal;
    bool aLess;
    bool bLess;
  };
  const Case cases[] = {
      {"text without case", Str(u"Hello"), Str(u"hELLO"), true, false, false},
      {"texts in order", Str(u"apple"), Str(u"Banana"), false, true, false},
      {"empty texts", Str(u""), MakeCounted<DynamicStringValue, RefMode::kSingleThreaded>(WideString()), true, false,
       false},
      {"flag against text: kind 1 first", Flag(true), Str(u"true"), false, true, false},
      {"false before true", Flag(false), Flag(true), false, true, false},
      {"equal flags", Flag(true), Flag(true), true, false, false},
      {"arrays in any order", Array({Flag(true), Str(u"s")}), Array({Str(u"s"), Flag(true)}), true, false, false},
      {"[2, 1] and [1, 2]", Array({Str(u"2"), Str(u"1")}), Array({Str(u"1"), Str(u"2")}), true, false, false},
      {"a prefix array first", Array({Flag(true)}), Array({Flag(true), Str(u"s")}), false, true, false},
      {"empty array first", Array({}), Array({Flag(false)}), false, true, false},
      {"no map before an empty map", Object(DynamicValueMapRef()), Object({}), false, true, false},
      {"no maps", Object(DynamicValueMapRef()), Object(DynamicValueMapRef()), true, false, false},
      {"fewer keys first", Object({{u"a", Flag(true)}}), Object({{u"a", Flag(true)}, {u"b", Flag(true)}}), false,
       true, false},
      {"key a before key b", Object({{u"a", Flag(true)}}), Object({{u"b", Flag(true)}}), false, true, false},
      {"a flag field before a text field", Object({{u"a", Flag(true)}}), Object({{u"a", Str(u"x")}}), false, true,
       false},
      {"names without case", Object({{u"Key", Str(u"v")}}), Object({{u"kEY", Str(u"V")}}), true, false, false},
      // The order agrees with equality: uncompared names count, and nothing else of them.
      {"uncompared values differ", Object({{u"a", Flag(true)}, {kSkip, Str(u"x")}}),
       Object({{u"a", Flag(true)}, {kSkip, Str(u"y")}}), true, false, false},
      {"uncompared names differ", Object({{u"a", Flag(true)}, {u"__x", Flag(true)}}),
       Object({{u"a", Flag(true)}, {u"__y", Str(u"y")}}), true, false, false},
      {"one uncompared name more", Object({{u"a", Flag(true)}}), Object({{u"a", Flag(true)}, {kSkip, Flag(true)}}),
       false, true, false},
      {"arrays of maps that differ only in uncompared values",
       Array({Object({{kSkip, Str(u"a")}, {u"k", Str(u"2")}}), Object({{kSkip, Str(u"b")}, {u"k", Str(u"1")}})}),
       Array({Object({{kSkip, Str(u"c")}, {u"k", Str(u"2")}}), Object({{kSkip, Str(u"a")}, {u"k", Str(u"1")}})}),
       true, false, false},
      // A key missing from the other map is a difference, whatever the counts say.
      {"{a: x} and {b: x}", Object({{u"a", Str(u"x")}}), Object({{u"b", Str(u"x")}}), false, true, false},
      {"an uncompared key against a plain one", Object({{u"a", Flag(true)}, {kSkip, Flag(true)}}),
       Object({{u"a", Flag(true)}, {u"c", Flag(true)}}), false, true, false},
      {"nested maps", Object({{u"m", Object({{u"x", Array({Flag(true)})}})}}),
       Object({{u"m", Object({{u"x", Array({Flag(true)})}})}}), true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DynamicValuesEqual(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(DynamicValuesEqual(c.b, c.a), c.equal) << c.what << " (swapped)";
    EXPECT_EQ(DynamicValueLess(c.a, c.b), c.aLess) << c.what;
    EXPECT_EQ(DynamicValueLess(c.b, c.a), c.bLess) << c.what;
  }
}

TEST(DynamicValueTest, MapRecordsTreatAnAbsentMapAsAnEmptyOne) {
  const DynamicValueMapRecord absent{WideString(u"n"), DynamicValueMapRef()};
  const DynamicValueMapRecord empty{WideString(u"n"), Map({})};
  const DynamicValueMapRecord full{WideString(u"n"), Map({{u"a", Str(u"x")}})};
  const DynamicValueMapRecord other{WideString(u"n"), Map({{u"b", Str(u"x")}})};
  const DynamicValueMapRecord renamed{WideString(u"N"), DynamicValueMapRef()};
  EXPECT_TRUE(DynamicValueMapRecordEqual(absent, empty));
  EXPECT_TRUE(DynamicValueMapRecordEqual(empty, absent));
  EXPECT_FALSE(DynamicValueMapRecordEqual(absent, full));
  EXPECT_FALSE(DynamicValueMapRecordEqual(full, other));
  EXPECT_FALSE(DynamicValueMapRecordEqual(absent, renamed));
  EXPECT_TRUE(DynamicValueMapRecordEqual(full, {WideString(u"n"), Map({{u"A", Str(u"X")}})}));
}

TEST(DynamicValueTest, ClonesAreDistinctDeepCopies) {
  const DynamicValueMapRef inner = Map({{u"t", Str(u"text")}});
  DynamicValueMap map;
  map.SetField(WideString(u"obj"), Object(inner));
  map.SetField(WideString(u"list"), Array({Object(inner), Flag(false)}));

  const DynamicValueMap copy(map);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_TRUE(DynamicValueMap::Equals(copy, map));
  const DynamicValueMapRef copiedInner = (*copy.Find(WideString(u"obj")))->AsMap();
  EXPECT_NE(copiedInner.Get(), inner.Get());
  EXPECT_NE(copy.Find(WideString(u"list"))->Get(), map.Find(WideString(u"list"))->Get());
  copiedInner->SetField(WideString(u"t"), u"changed");
  EXPECT_EQ(Text(inner->GetText(WideString(u"t"))), u"text");
  EXPECT_FALSE(DynamicValueMap::Equals(copy, map));
}

TEST(DynamicValueTest, SetFieldReplacesWithoutCaseAndRefusesCycles) {
  ScopedCheckThrows checks;
  const DynamicValueMapRef map = Map({});
  map->SetField(WideString(u"Name"), u"first");
  map->SetField(WideString(u"NAME"), true);
  EXPECT_EQ(map->Count(), 1);
  EXPECT_TRUE(map->GetFlag(WideString(u"name")));

  EXPECT_EQ(map->SetField(WideString(u"self"), map), nullptr);
  DynamicValueArray throughArray;
  throughArray.Add(Array({Object(map)}));
  EXPECT_EQ(map->SetField(WideString(u"list"), throughArray), nullptr);
  const DynamicValueMapRef holder = Map({});
  ASSERT_NE(holder->SetField(WideString(u"inner"), map), nullptr);
  EXPECT_EQ(map->SetField(WideString(u"holder"), holder), nullptr);
  EXPECT_EQ(map->SetField(WideString(u"empty"), DynamicValueMapRef()), nullptr);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 3);
  EXPECT_EQ(map->Count(), 1);
  // Sharing without a cycle is fine: the same map twice in another map.
  EXPECT_NE(holder->SetField(WideString(u"again"), map), nullptr);
  EXPECT_EQ(Text(holder->ToText()), u"{{true}, {true}}");
}

// The map offers no way in that skips the setters' checks: no add of its hash map, no
// writable value, no conversion to the hash map.
template <typename M>
constexpr bool kCanAdd = requires(M& m, const WideString& k, const DynamicValueRef& v) { m.Add(k, v); };
template <typename M>
constexpr bool kCanAddNew = requires(M& m, const WideString& k, const DynamicValueRef& v) { m.AddNew(k, v); };
template <typename M>
constexpr bool kCanFindOrInsert = requires(M& m, const WideString& k) { m.FindOrInsert(k); };
template <typename M>
constexpr bool kCanWriteFound = requires(M& m, const WideString& k) { *m.Find(k) = DynamicValueRef(); };
template <typename M>
constexpr bool kCanWriteWalked = requires(M& m) { m.begin()->value = DynamicValueRef(); };

TEST(DynamicValueTest, EveryWayInKeepsTheMapATree) {
  using HashBase = HashMap<WideString, DynamicValueRef>;
  EXPECT_FALSE(kCanAdd<DynamicValueMap>);
  EXPECT_FALSE(kCanAddNew<DynamicValueMap>);
  EXPECT_FALSE(kCanFindOrInsert<DynamicValueMap>);
  EXPECT_FALSE(kCanWriteFound<DynamicValueMap>);
  EXPECT_FALSE(kCanWriteWalked<DynamicValueMap>);
  EXPECT_FALSE((std::is_convertible_v<DynamicValueMap*, HashBase*>));
  EXPECT_TRUE(kCanAdd<HashBase>);  // the probes do see what is there

  // Each setter refuses a value through which the map would reach itself.
  using Set = DynamicValue* (*)(const DynamicValueMapRef& map);
  struct WayIn {
    const char* what;
    Set set;
  };
  const WayIn ways[] = {
      {"the map itself", [](const DynamicValueMapRef& m) { return m->SetField(WideString(u"x"), m); }},
      {"an object value of it", [](const DynamicValueMapRef& m) { return m->SetField(WideString(u"x"), Object(m)); }},
      {"an array holding it",
       [](const DynamicValueMapRef& m) { return m->SetField(WideString(u"x"), Array({Flag(true), Object(m)})); }},
      {"elements of an array holding it",
       [](const DynamicValueMapRef& m) {
         DynamicValueArray elements;
         elements.Add(Array({Object(m)}));
         return m->SetField(WideString(u"x"), elements);
       }},
      {"a map it holds, set to hold it",
       [](const DynamicValueMapRef& m) {
         DynamicValueMapRef inner;
         EXPECT_TRUE(m->TryGetMap(WideString(u"inner"), &inner));
         return inner->SetField(WideString(u"back"), Object(m));
       }},
  };
  ScopedCheckThrows checks;
  for (const WayIn& way : ways) {
    SCOPED_TRACE(way.what);
    const DynamicValueMapRef map = Map({{u"inner", Object({{u"a", Flag(true)}})}});
    const int ensures = ScopedCheckThrows::Ensures();
    EXPECT_EQ(way.set(map), nullptr);
    EXPECT_EQ(ScopedCheckThrows::Ensures(), ensures + 1);
    EXPECT_EQ(map->Count(), 1);
    EXPECT_EQ(Text(map->ToText()), u"{{true}}");
  }
}

TEST(DynamicValueTest, TextForms) {
  EXPECT_EQ(Text(Flag(false)->ToText()), u"false");
  EXPECT_EQ(Text(Array({})->ToText()), u"[]");
  EXPECT_EQ(Text(Object({})->ToText()), u"{}");
  EXPECT_EQ(Text(Array({Str(u"a"), Flag(true), Array({Str(u"b")})})->ToText()), u"[a, true, [b]]");
}

TEST(DynamicValueTest, TryGetAnswersFalseAndLeavesTheOutputAlone) {
  const DynamicValueMapRef map = Map({{u"flag", Flag(true)}, {u"text", Str(u"t")}});
  EXPECT_EQ(map->SetField(WideString(u"none"), DynamicValueRef()), nullptr);  // an empty value sets nothing
  map->SetField(WideString(u"list"), DynamicValueArray());
  map->SetField(WideString(u"map"), Map({}));
  bool flag = false;
  WideString text(u"untouched");
  DynamicValueArray list;
  DynamicValueMapRef sub;
  EXPECT_TRUE(map->TryGetFlag(WideString(u"FLAG"), &flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(map->TryGetText(WideString(u"flag"), &text));
  EXPECT_FALSE(map->TryGetText(WideString(u"none"), &text));
  EXPECT_FALSE(map->TryGetText(WideString(u"absent"), &text));
  EXPECT_EQ(Text(text), u"untouched");
  EXPECT_TRUE(map->TryGetList(WideString(u"list"), &list));
  EXPECT_FALSE(map->TryGetMap(WideString(u"list"), &sub));
  EXPECT_TRUE(map->TryGetMap(WideString(u"map"), &sub));
  EXPECT_FALSE(sub.IsEmpty());
  EXPECT_FALSE(map->Contains(WideString(u"none")));
  EXPECT_TRUE(map->Contains(WideString(u"Text")));
}

TEST(DynamicValueDeathTest, AskingForAnotherKindIsFatal) {
  const DynamicValueMapRef map = Map({{u"text", Str(u"t")}});
  EXPECT_DEATH(map->GetFlag(WideString(u"text")), "");
}

GrowableArray<uint8> SaveValue(DynamicValueRef value, bool textFormat) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetFlag(kSerialTextFormat, textFormat);
  DynamicValueSerialize(writer, value);
  EXPECT_FALSE(writer.HasError());
  return bytes;
}

DynamicValueRef LoadValue(const GrowableArray<uint8>& bytes, bool textFormat, bool* failed = nullptr) {
  MemoryReaderStream reader(bytes);
  reader.SetFlag(kSerialTextFormat, textFormat);
  DynamicValueRef value;
  DynamicValueSerialize(reader, value);
  if (failed != nullptr) *failed = reader.HasError();
  if (reader.HasError()) {
    EXPECT_TRUE(value.IsEmpty());
  }
  return value;
}

// Assigning a map from one it holds, which only it holds: the copy is made before the old
// contents (and with them the source) go.
TEST(DynamicValueTest, AssigningAMapFromAMapItHoldsCopiesFirst) {
  DynamicValueMap root;
  root.SetField(WideString(u"child"), Map({{u"x", Str(u"inner")}, {u"deeper", Object({{u"y", Flag(true)}})}}));
  root.SetField(WideString(u"other"), u"goes");
  const DynamicValueMap* child = static_cast<const DynamicObjectValue&>(**root.Find(WideString(u"child"))).Map().Get();
  ASSERT_NE(child, nullptr);
  root = *child;
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(Text(root.GetText(WideString(u"x"))), u"inner");
  EXPECT_TRUE(root.GetMap(WideString(u"deeper"))->GetFlag(WideString(u"y")));
  EXPECT_EQ(root.Find(WideString(u"other")), nullptr);

  // And from a map held deeper down, through a value shared elsewhere too.
  const DynamicValueMapRef shared = Map({{u"z", Str(u"kept")}});
  DynamicValueMap top;
  top.SetField(WideString(u"a"), Object({{u"b", Object(shared)}}));
  const DynamicValueMap* a = top.GetMap(WideString(u"a")).Get();
  const DynamicValueMap* b = a->GetMap(WideString(u"b")).Get();
  top = *b;
  EXPECT_EQ(Text(top.ToText()), u"{kept}");
  EXPECT_EQ(Text(shared->GetText(WideString(u"z"))), u"kept");
}

// Whether the map is reached from the values of from (the trees of these tests are small).
bool ReachesMap(const DynamicValue& value, const DynamicValueMap* target);
bool ReachesMap(const DynamicValueMap& from, const DynamicValueMap* target) {
  for (const DynamicValueMap::Pair& pair : from) {
    if (ReachesMap(*pair.value, target)) return true;
  }
  return false;
}
bool ReachesMap(const DynamicValue& value, const DynamicValueMap* target) {
  if (value.GetKind() == kDynamicArray) {
    for (const DynamicValueRef& element : static_cast<const DynamicArrayValue&>(value).Elements()) {
      if (ReachesMap(*element, target)) return true;
    }
    return false;
  }
  if (value.GetKind() != kDynamicObject) return false;
  const DynamicValueMapRef& map = static_cast<const DynamicObjectValue&>(value).Map();
  return map.Get() == target || (!map.IsEmpty() && ReachesMap(*map, target));
}

// The equality, order and text of values written out as nested calls, the plain way, for the
// small random trees below.
namespace plain {
bool Equal(const DynamicValueRef& a, const DynamicValueRef& b);
bool Less(const DynamicValueRef& a, const DynamicValueRef& b);
int Folded(const WideString& a, const WideString& b) {
  const auto fold = [](char16 c) { return c >= u'A' && c <= u'Z' ? char16(c + 32) : c; };
  for (int32 i = 0; i < a.Len() && i < b.Len(); ++i) {
    if (fold(a.Chars()[i]) != fold(b.Chars()[i])) return fold(a.Chars()[i]) < fold(b.Chars()[i]) ? -1 : 1;
  }
  return a.Len() - b.Len();
}
bool Compared(const WideString& name) { return !(name.Len() >= 2 && name.Chars()[0] == u'_' && name.Chars()[1] == u'_'); }
std::vector<DynamicValueRef> Sorted(const DynamicValue& list) {
  std::vector<DynamicValueRef> elements;
  for (const DynamicValueRef& e : static_cast<const DynamicArrayValue&>(list).Elements()) elements.push_back(e);
  std::sort(elements.begin(), elements.end(), Less);
  return elements;
}
std::vector<WideString> Names(const DynamicValueMap& map) {
  std::vector<WideString> names;
  for (const DynamicValueMap::Pair& pair : map) {
    if (Compared(pair.key)) names.push_back(pair.key);
  }
  std::sort(names.begin(), names.end(), [](const WideString& x, const WideString& y) { return Folded(x, y) < 0; });
  return names;
}
bool MapEqual(const DynamicValueMap& a, const DynamicValueMap& b) {
  if (a.Count() != b.Count()) return false;
  for (const DynamicValueMap::Pair& pair : a) {
    if (!Compared(pair.key)) continue;
    const DynamicValueRef* theirs = b.Find(pair.key);
    if (theirs == nullptr || !Equal(pair.value, *theirs)) return false;
  }
  for (const DynamicValueMap::Pair& pair : b) {
    if (Compared(pair.key) && a.Find(pair.key) == nullptr) return false;
  }
  return true;
}
bool MapLess(const DynamicValueMap& a, const DynamicValueMap& b) {
  const std::vector<WideString> x = Names(a), y = Names(b);
  for (size_t i = 0; i < x.size(); ++i) {
    if (i >= y.size()) return false;
    if (Folded(x[i], y[i]) != 0) return Folded(x[i], y[i]) < 0;
  }
  if (x.size() != y.size()) return true;
  if (a.Count() != b.Count()) return a.Count() < b.Count();
  for (const WideString& name : x) {
    if (Less(*a.Find(name), *b.Find(name))) return true;
    if (!Equal(*a.Find(name), *b.Find(name))) return false;
  }
  return false;
}
bool Equal(const DynamicValueRef& a, const DynamicValueRef& b) {
  if (a->GetKind() != b->GetKind()) return false;
  switch (a->GetKind()) {
    case kDynamicBool: return a->AsFlag() == b->AsFlag();
    case kDynamicString: return Folded(a->AsText(), b->AsText()) == 0;
    case kDynamicArray: {
      const std::vector<DynamicValueRef> x = Sorted(*a), y = Sorted(*b);
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    default: return MapEqual(*a->AsMap(), *b->AsMap());
  }
}
bool Less(const DynamicValueRef& a, const DynamicValueRef& b) {
  if (a->GetKind() != b->GetKind()) return a->GetKind() < b->GetKind();
  switch (a->GetKind()) {
    case kDynamicBool: return !a->AsFlag() && b->AsFlag();
    case kDynamicString: return Folded(a->AsText(), b->AsText()) < 0;
    case kDynamicArray: {
      const std::vector<DynamicValueRef> x = Sorted(*a), y = Sorted(*b);
      for (size_t i = 0; i < x.size(); ++i) {
        if (i >= y.size()) return false;
        if (!Equal(x[i], y[i])) return Less(x[i], y[i]);
      }
      return x.size() < y.size();
    }
    default: return MapLess(*a->AsMap(), *b->AsMap());
  }
}
std::u16string TextOf(const DynamicValueRef& value) {
  if (value->GetKind() == kDynamicBool || value->GetKind() == kDynamicString) return Text(value->ToText());
  std::u16string text = value->GetKind() == kDynamicArray ? u"[" : u"{";
  bool first = true;
  const auto add = [&](const DynamicValueRef& held) {
    if (!first) text += u", ";
    first = false;
    text += TextOf(held);
  };
  if (value->GetKind() == kDynamicArray) {
    for (const DynamicValueRef& e : static_cast<const DynamicArrayValue&>(*value).Elements()) add(e);
  } else {
    for (const DynamicValueMap::Pair& pair : *value->AsMap()) add(pair.value);
  }
  return text + (value->GetKind() == kDynamicArray ? u"]" : u"}");
}
}  // namespace plain

// Random small trees, some sharing values, against the plain forms: the loops give the same
// equality, order and text, and a clone equals its source.
TEST(DynamicValueTest, TheLoopsAgreeWithNestedCallsOnRandomTrees) {
  std::mt19937 random(2024);
  std::vector<DynamicValueRef> made;
  const char16* texts[] = {u"", u"a", u"A", u"b", u"ab", u"aB", u"\u00e9"};
  const char16* names[] = {u"a", u"A", u"b", u"__x", u"__Y", u"c"};
  std::function<DynamicValueRef(int)> make = [&](int depth) -> DynamicValueRef {
    if (!made.empty() && random() % 6 == 0) return made[random() % made.size()];  // shared
    const int kind = depth == 0 ? int(random() % 2) : int(random() % 4);
    DynamicValueRef value;
    if (kind == 0) {
      value = Flag(random() % 2 == 0);
    } else if (kind == 1) {
      value = Str(texts[random() % 7]);
    } else if (kind == 2) {
      DynamicValueArray elements;
      for (int n = int(random() % 4); n > 0; --n) elements.Add(make(depth - 1));
      value = MakeCounted<DynamicArrayValue, RefMode::kSingleThreaded>(elements);
    } else {
      const DynamicValueMapRef map = Map({});
      for (int n = int(random() % 4); n > 0; --n) map->SetField(WideString(names[random() % 6]), make(depth - 1));
      value = Object(map);
    }
    made.push_back(value);
    return value;
  };
  int32 equalPairs = 0;
  for (int round = 0; round < 3000; ++round) {
    const DynamicValueRef a = make(int(random() % 4));
    const DynamicValueRef b = random() % 4 == 0 ? a->Clone() : make(int(random() % 4));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << Show(plain::TextOf(a).c_str()) << " and "
                                    << Show(plain::TextOf(b).c_str()));
    const bool equal = plain::Equal(a, b);
    equalPairs += equal;
    ASSERT_EQ(DynamicValuesEqual(a, b), equal);
    ASSERT_EQ(DynamicValueLess(a, b), plain::Less(a, b));
    ASSERT_EQ(DynamicValueLess(b, a), plain::Less(b, a));
    ASSERT_EQ(Text(a->ToText()), plain::TextOf(a));
    ASSERT_TRUE(DynamicValuesEqual(a->Clone(), a));
    if (a->GetKind() == kDynamicObject && b->GetKind() == kDynamicObject) {
      ASSERT_EQ(DynamicValueMap::Equals(*a->AsMap(), *b->AsMap()), equal);
      ASSERT_EQ(DynamicValueMap::Less(*a->AsMap(), *b->AsMap()), plain::MapLess(*a->AsMap(), *b->AsMap()));
    }
  }
  EXPECT_GT(equalPairs, 500);  // the clones and the shared values among them
}

// Moving a map from one it holds, which only it holds (directly, in a list, two maps down): the
// source's contents are taken out before the old contents, and with them the source, go. The
// move construction, and moving a map onto itself, keep the contents too.
TEST(DynamicValueTest, MovingAMapFromAMapItHoldsTakesTheContentsFirst) {
  using Held = DynamicValueMap* (*)(DynamicValueMap& root);
  struct Way {
    const char* what;
    Held hold;
  };
  const Way ways[] = {
      {"a field",
       [](DynamicValueMap& root) {
         root.SetField(WideString(u"child"), Map({{u"x", Str(u"inner")}, {u"deeper", Object({{u"y", Flag(true)}})}}));
         return root.GetMap(WideString(u"child")).Get();  // held by root alone once the reference goes
       }},
      {"a list element",
       [](DynamicValueMap& root) {
         const DynamicValueMapRef child = Map({{u"x", Str(u"inner")}, {u"deeper", Object({{u"y", Flag(true)}})}});
         root.SetField(WideString(u"list"), Array({Flag(false), Object(child)}));
         return child.Get();
       }},
      {"two maps down",
       [](DynamicValueMap& root) {
         const DynamicValueMapRef child = Map({{u"x", Str(u"inner")}, {u"deeper", Object({{u"y", Flag(true)}})}});
         root.SetField(WideString(u"a"), Object({{u"b", Object(child)}}));
         return child.Get();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    DynamicValueMap root;
    root.SetField(WideString(u"other"), u"goes");
    DynamicValueMap* child = way.hold(root);
    root = std::move(*child);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(Text(root.GetText(WideString(u"x"))), u"inner");
    EXPECT_TRUE(root.GetMap(WideString(u"deeper"))->GetFlag(WideString(u"y")));
    EXPECT_EQ(root.Find(WideString(u"other")), nullptr);

    DynamicValueMap built;
    built.SetField(WideString(u"keep"), u"k");
    DynamicValueMapRef holder = Map({});
    DynamicValueMap* inner = way.hold(*holder);
    DynamicValueMap moved(std::move(*inner));
    holder = nullptr;  // the source goes with its holder
    EXPECT_EQ(Text(moved.GetText(WideString(u"x"))), u"inner");
    EXPECT_TRUE(moved.GetMap(WideString(u"deeper"))->GetFlag(WideString(u"y")));
  }
  DynamicValueMap self;
  self.SetField(WideString(u"x"), u"stays");
  DynamicValueMap& alias = self;
  self = std::move(alias);
  EXPECT_EQ(Text(self.GetText(WideString(u"x"))), u"stays");
}

// A move whose source reaches the target (b holds a, directly, in a list or deeper) would make
// the target hold itself; it copies instead, so a holds what b held with a as it was, b keeps
// its contents, and both stay trees that copy, print and release.
TEST(DynamicValueTest, AMoveThatWouldMakeAMapHoldItselfCopies) {
  using Make = DynamicValueMapRef (*)(const DynamicValueMapRef& a);
  struct Way {
    const char* what;
    Make make;
  };
  const Way ways[] = {
      {"a field", [](const DynamicValueMapRef& a) { return Map({{u"n", Flag(true)}, {u"a", Object(a)}}); }},
      {"a list element",
       [](const DynamicValueMapRef& a) { return Map({{u"n", Flag(true)}, {u"a", Array({Object(a)})}}); }},
      {"two maps down",
       [](const DynamicValueMapRef& a) {
         return Map({{u"n", Flag(true)}, {u"a", Object({{u"m", Object({{u"a", Object(a)}})}})}});
       }},
  };
  ScopedCheckThrows checks;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const DynamicValueMapRef a = Map({{u"k", Str(u"as it was")}});
    const DynamicValueMapRef b = way.make(a);
    const std::u16string before = Text(b->ToText());
    *a = std::move(*b);
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(b->Count(), 2);
    ASSERT_FALSE(ReachesMap(*a, a.Get()));
    EXPECT_TRUE(ReachesMap(*b, a.Get()));
    EXPECT_EQ(Text(a->ToText()), before);
    EXPECT_TRUE(DynamicValueMap::Equals(DynamicValueMap(*a), *a));
  }
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 0);
}

// Only a map that an object value holds can be reached from another map's values, so only a
// move into such a map walks the source: 60,000 moves between maps that no value holds take a
// tree of 100,000 levels back and forth as the hash map's own moves would (walking it at every
// move did not end within two minutes), and a map whose holder has gone is such a map again.
TEST(DynamicValueTest, MovesIntoMapsNoValueHoldsDoNotWalkTheSource) {
  constexpr int32 kDepth = 100000;
  const auto depthOf = [](const DynamicValueMap& top) {
    int32 depth = 0;
    for (const DynamicValueMap* at = &top; at->Contains(WideString(u"c")); at = at->GetMap(WideString(u"c")).Get()) {
      ++depth;
    }
    return depth;
  };
  DynamicValueMap a;
  DynamicValueMap b;
  DynamicValueMapRef at = Map({});
  a.SetField(WideString(u"c"), at);
  for (int32 i = 1; i < kDepth; ++i) {
    DynamicValueMapRef child = Map({{u"n", Flag(true)}});
    at->SetField(WideString(u"c"), child);
    at = std::move(child);
  }
  at = nullptr;
  const DynamicValueMapRef held = Map({});
  DynamicValueRef holder = Object(held);
  holder = nullptr;  // held is held by no value again
  for (int32 i = 0; i < 10000; ++i) {
    b = std::move(a);
    std::swap(a, b);
    *held = std::move(a);
    a = std::move(*held);
  }
  EXPECT_EQ(depthOf(a), kDepth);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(held->Count(), 0);
}

// A tree built bottom up, each new map given the tree below through one of the setters (the
// map itself, an object value, an array value, the array form), costs a step per level: a map
// that no object value holds cannot be reached, and the maps below hold no object value without
// a map, so the setters walk neither (walking the whole tree at each level did not end within
// two minutes). A map that is held is still walked, and a list still is.
TEST(DynamicValueTest, ATreeBuiltBottomUpThroughTheSettersIsNotWalkedAtEachLevel) {
  constexpr int32 kDepth = 100000;
  const DynamicValueMapRef bottom = Map({{u"b", Str(u"x")}});
  DynamicValueMapRef top = bottom;
  for (int32 i = 0; i < kDepth; ++i) {
    DynamicValueMapRef next = Map({});
    const WideString name(u"c");
    DynamicValue* set = nullptr;
    switch (i % 4) {
      case 0: set = next->SetField(name, top); break;
      case 1: set = next->SetField(name, Object(top)); break;
      case 2: set = next->SetField(name, Array({Flag(true), Object(top)})); break;
      default: {
        DynamicValueArray elements;
        elements.Add(Object(top));
        set = next->SetField(name, elements);
        break;
      }
    }
    ASSERT_NE(set, nullptr) << i;
    top = std::move(next);
  }
  int32 depth = 0;
  for (const DynamicValue* at = top->Find(WideString(u"c"))->Get(); at != nullptr; ++depth) {
    if (at->GetKind() == kDynamicArray) {
      const DynamicValueArray& elements = static_cast<const DynamicArrayValue*>(at)->Elements();
      at = elements[elements.Count() - 1].Get();
    }
    const DynamicValueMap& map = *static_cast<const DynamicObjectValue*>(at)->Map();
    const DynamicValueRef* below = map.Find(WideString(u"c"));
    at = below != nullptr ? below->Get() : nullptr;
  }
  EXPECT_EQ(depth, kDepth);
  ScopedCheckThrows checks;
  EXPECT_EQ(bottom->SetField(WideString(u"back"), top), nullptr);
  EXPECT_EQ(top->SetField(WideString(u"none"), Array({Array({Object(DynamicValueMapRef())})})), nullptr);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
  EXPECT_EQ(bottom->Count(), 1);
  EXPECT_EQ(top->Count(), 1);
}

// Values shared along many paths: 60 lists each holding the one below twice reach the bottom
// along 2^60 paths through 61 values, and so do 60 maps each holding the one below under two
// names. The setters walk each value once, and so do the refusal, equality and the order.
TEST(DynamicValueTest, SharedSubtreesAreWalkedOncePerValue) {
  constexpr int32 kLevels = 60;
  const auto sharedLists = [](const DynamicValueRef& bottom) {
    DynamicValueRef list = Array({bottom});
    for (int32 i = 0; i < kLevels; ++i) list = Array({list, list});
    return list;
  };
  const auto sharedMaps = [](const DynamicValueRef& bottom) {
    DynamicValueMapRef map = Map({{u"bottom", bottom}});
    for (int32 i = 0; i < kLevels; ++i) map = Map({{u"left", Object(map)}, {u"right", Object(map)}});
    return Object(map);
  };
  ScopedCheckThrows checks;
  for (const auto& shared : {+sharedLists, +sharedMaps}) {
    DynamicValueMap map;
    const DynamicValueRef a = shared(Str(u"x"));
    EXPECT_NE(map.SetField(WideString(u"shared"), a), nullptr);
    // Two such trees built apart are equal, one with another bottom is not, in either order.
    const DynamicValueRef same = shared(Str(u"X"));
    const DynamicValueRef other = shared(Str(u"y"));
    EXPECT_TRUE(DynamicValuesEqual(a, same));
    EXPECT_FALSE(DynamicValuesEqual(a, other));
    EXPECT_FALSE(DynamicValueLess(a, same));
    EXPECT_TRUE(DynamicValueLess(a, other));
    EXPECT_FALSE(DynamicValueLess(other, a));
    // And the map at the bottom is still found: a cycle is refused.
    const DynamicValueMapRef target = Map({});
    EXPECT_EQ(target->SetField(WideString(u"back"), shared(Object(target))), nullptr);
    EXPECT_EQ(target->Count(), 0);
  }
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
}

// A copy has the shape of the original: a list or map met along several paths is copied once,
// and each of those paths in the copy meets that one copy. Lists each holding the one below
// twice, maps each holding the one below through two object values, and maps holding one
// object value under two names: 60 levels reach the bottom along 2^60 paths through 61 lists
// or maps, and the copy makes 61 new ones, shared as the originals are.
TEST(DynamicValueTest, ACopyKeepsTheSharingOfTheOriginal) {
  constexpr int32 kLevels = 60;
  // The two values each level holds, below the top value.
  const auto below = [](const DynamicValue& value) {
    if (value.GetKind() == kDynamicArray) {
      const DynamicValueArray& elements = static_cast<const DynamicArrayValue&>(value).Elements();
      return std::make_pair(elements[0].Get(), elements[1].Get());
    }
    const DynamicValueMap& map = *static_cast<const DynamicObjectValue&>(value).Map();
    return std::make_pair(map.Find(WideString(u"left"))->Get(), map.Find(WideString(u"right"))->Get());
  };
  const auto mapOf = [](const DynamicValue* value) { return static_cast<const DynamicObjectValue*>(value)->Map().Get(); };
  struct Shape {
    const char* what;
    DynamicValueRef (*build)(const DynamicValueMapRef& bottom);
    bool sharedMaps;  // the two values of a level are object values holding one map
  };
  const Shape shapes[] = {
      {"lists",
       [](const DynamicValueMapRef& bottom) {
         DynamicValueRef list = Array({Object(bottom)});
         for (int32 i = 0; i < kLevels; ++i) list = Array({list, list});
         return list;
       },
       false},
      {"maps through two object values",
       [](const DynamicValueMapRef& bottom) {
         DynamicValueMapRef map = bottom;
         for (int32 i = 0; i < kLevels; ++i) map = Map({{u"left", Object(map)}, {u"right", Object(map)}});
         return Object(map);
       },
       true},
      {"one object value under two names",
       [](const DynamicValueMapRef& bottom) {
         DynamicValueRef object = Object(bottom);
         for (int32 i = 0; i < kLevels; ++i) object = Object({{u"left", object}, {u"right", object}});
         return object;
       },
       false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const DynamicValueMapRef bottom = Map({{u"b", Str(u"x")}});
    const DynamicValueRef original = shape.build(bottom);
    DynamicValueMap holder;
    ASSERT_NE(holder.SetField(WideString(u"tree"), original), nullptr);
    const DynamicValueMap holderCopy(holder);
    for (const DynamicValueRef& copy : {original->Clone(), *holderCopy.Find(WideString(u"tree"))}) {
      const DynamicValue* at = original.Get();
      const DynamicValue* copyAt = copy.Get();
      for (int32 level = 0; level < kLevels; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        ASSERT_NE(copyAt, at);
        const auto [left, right] = below(*at);
        const auto [copyLeft, copyRight] = below(*copyAt);
        ASSERT_NE(copyLeft, left);
        if (shape.sharedMaps) {
          ASSERT_NE(copyLeft, copyRight);
          ASSERT_EQ(mapOf(copyLeft), mapOf(copyRight));
          ASSERT_NE(mapOf(copyLeft), mapOf(left));
        } else {
          ASSERT_EQ(copyLeft, copyRight);
        }
        at = left;
        copyAt = copyLeft;
      }
      // The copy's one bottom map is new, and a change to it shows along every path of the
      // copy and none of the original.
      ASSERT_TRUE(DynamicValuesEqual(copy, original));
      const DynamicValue* copyBottom = copyAt;
      while (copyBottom->GetKind() == kDynamicArray) copyBottom = static_cast<const DynamicArrayValue*>(copyBottom)->Elements()[0].Get();
      DynamicValueMap* copiedBottom = static_cast<const DynamicObjectValue*>(copyBottom)->Map().Get();
      ASSERT_NE(copiedBottom, bottom.Get());
      ASSERT_NE(copiedBottom->SetField(WideString(u"b"), u"y"), nullptr);
      EXPECT_FALSE(DynamicValuesEqual(copy, original));
      EXPECT_EQ(Text(bottom->GetText(WideString(u"b"))), u"x");
      EXPECT_TRUE(DynamicValuesEqual(copy, shape.build(Map({{u"b", Str(u"y")}}))));
    }
  }
}

// Trees far deeper than the stack would take in nested calls, built through the setters:
// copied, written, compared and ordered in loops. Lists in lists where each sort meets the
// next (a list holding a flag's list and the list below) do not nest the sorts either.
TEST(DynamicValueTest, AVeryDeepTreeIsCopiedWrittenAndComparedWithoutExhaustingTheStack) {
  const auto deepMaps = [](int32 depth, const char16* bottom) {
    DynamicValueMapRef root = Map({});
    DynamicValueMapRef at = root;
    for (int32 i = 0; i < depth; ++i) {
      DynamicValueMapRef child = Map({{u"n", Flag(true)}});
      at->SetField(WideString(u"c"), child);
      at = std::move(child);
    }
    at->SetField(WideString(u"bottom"), bottom);
    return root;
  };
  const auto deepLists = [](int32 depth, const char16* bottom) {
    const DynamicValueRef flagList = Array({Flag(true)});
    DynamicValueRef list = Array({Str(bottom)});
    for (int32 i = 0; i < depth; ++i) list = Array({flagList, list});
    return list;
  };
  const auto check = [&deepMaps, &deepLists](int32 depth) {
    const DynamicValueMapRef maps = deepMaps(depth, u"b");
    const DynamicValueMap copy(*maps);
    DynamicValueMap assigned;
    assigned = *maps;
    EXPECT_TRUE(DynamicValueMap::Equals(copy, *maps));
    EXPECT_TRUE(DynamicValueMap::Equals(assigned, *maps));
    EXPECT_FALSE(DynamicValueMap::Less(copy, *maps));
    const DynamicValueMapRef other = deepMaps(depth, u"c");
    EXPECT_FALSE(DynamicValueMap::Equals(*other, *maps));
    EXPECT_TRUE(DynamicValueMap::Less(*maps, *other));
    const auto repeated = [](const char16* part, int32 times) {
      std::u16string text;
      for (int32 i = 0; i < times; ++i) text += part;
      return text;
    };
    EXPECT_EQ(Text(maps->ToText()), u"{" + repeated(u"{true, ", depth - 1) + u"{true, b}" + repeated(u"}", depth));

    const DynamicValueRef lists = deepLists(depth, u"b");
    const DynamicValueRef clone = lists->Clone();
    EXPECT_NE(clone.Get(), lists.Get());
    EXPECT_TRUE(DynamicValuesEqual(clone, lists));
    EXPECT_FALSE(DynamicValueLess(clone, lists));
    const DynamicValueRef otherLists = deepLists(depth, u"c");
    EXPECT_FALSE(DynamicValuesEqual(otherLists, lists));
    EXPECT_TRUE(DynamicValueLess(lists, otherLists));
    EXPECT_EQ(Text(lists->ToText()), repeated(u"[[true], ", depth) + u"[b]" + repeated(u"]", depth));
  };
  check(100000);
  // And on a thread of 512 KiB of stack, which a level per call would exhaust within a few
  // thousand levels.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  std::function<void()> body = [&check] { check(20000); };
  ASSERT_EQ(pthread_create(&thread, &attributes, [](void* f) -> void* {
              (*static_cast<std::function<void()>*>(f))();
              return nullptr;
            }, &body), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

// An array with an empty reference is refused by the setter as the other values it may not
// store are (an ensure, null, the map unchanged), before an array value is made of it.
TEST(DynamicValueTest, AnArrayWithAnEmptyReferenceIsRefusedBySetField) {
  const std::vector<std::vector<DynamicValueRef>> arrays = {
      {DynamicValueRef()}, {Str(u"a"), DynamicValueRef()}, {DynamicValueRef(), Array({Str(u"b")})}};
  ScopedCheckThrows checks;
  int expected = 0;
  for (const std::vector<DynamicValueRef>& refs : arrays) {
    DynamicValueArray elements;
    for (const DynamicValueRef& ref : refs) elements.Add(ref);
    for (const char16* name : {u"new", u"kept"}) {
      DynamicValueMap map;
      map.SetField(WideString(u"kept"), u"k");
      EXPECT_EQ(map.SetField(WideString(name), elements), nullptr);
      EXPECT_EQ(ScopedCheckThrows::Ensures(), ++expected);
      EXPECT_EQ(map.Count(), 1);
      EXPECT_EQ(Text(map.GetText(WideString(u"kept"))), u"k");
    }
  }
}

// An object value without a map is refused wherever it would enter a tree (alone, in an
// array, in an array of arrays), so every copy, text and save of the tree still works; alone
// it clones, reads and writes as an empty map would.
TEST(DynamicValueTest, AnObjectValueWithoutAMapIsRefusedByTheSetters) {
  const DynamicValueRef noMap = Object(DynamicValueMapRef());
  using Set = DynamicValue* (*)(DynamicValueMap& map, const DynamicValueRef& noMap);
  struct WayIn {
    const char* what;
    Set set;
  };
  const WayIn ways[] = {
      {"the value itself", [](DynamicValueMap& m, const DynamicValueRef& v) { return m.SetField(WideString(u"x"), v); }},
      {"an array holding it",
       [](DynamicValueMap& m, const DynamicValueRef& v) { return m.SetField(WideString(u"x"), Array({Flag(true), v})); }},
      {"the array form",
       [](DynamicValueMap& m, const DynamicValueRef& v) {
         DynamicValueArray elements;
         elements.Add(Str(u"s"));
         elements.Add(Array({Array({v})}));
         return m.SetField(WideString(u"x"), elements);
       }},
      {"replacing a value",
       [](DynamicValueMap& m, const DynamicValueRef& v) { return m.SetField(WideString(u"kept"), Array({v})); }},
  };
  ScopedCheckThrows checks;
  for (const WayIn& way : ways) {
    SCOPED_TRACE(way.what);
    DynamicValueMap map;
    map.SetField(WideString(u"kept"), u"k");
    const int ensures = ScopedCheckThrows::Ensures();
    EXPECT_EQ(way.set(map, noMap), nullptr);
    EXPECT_EQ(ScopedCheckThrows::Ensures(), ensures + 1);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(Text(map.GetText(WideString(u"kept"))), u"k");
    // What once ended the process on a fatal check.
    const DynamicValueMap copy(map);
    EXPECT_EQ(Text(copy.ToText()), u"{k}");
    const DynamicValueRef asValue = Object(map.CloneShared());
    const DynamicValueRef back = LoadValue(SaveValue(asValue, false), false);
    EXPECT_TRUE(DynamicValuesEqual(back, asValue));
  }
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 4);

  const DynamicValueRef clone = noMap->Clone();
  ASSERT_FALSE(clone.IsEmpty());
  EXPECT_NE(clone.Get(), noMap.Get());
  EXPECT_TRUE(DynamicValuesEqual(clone, noMap));
  EXPECT_TRUE(clone->AsMap().IsEmpty());
  EXPECT_EQ(Text(noMap->ToText()), u"{}");
  EXPECT_TRUE(DynamicValuesEqual(LoadValue(SaveValue(noMap, true), true), Object({})));
}

// Trees far deeper than the stack would take in nested destructors, built through the setters
// top down (maps) and bottom up (lists), are set, replaced, cleared and released in a loop.
TEST(DynamicValueTest, AVeryDeepTreeIsReleasedWithoutExhaustingTheStack) {
  constexpr int32 kDepth = 100000;
  const auto deepMaps = [] {
    DynamicValueMapRef root = Map({});
    DynamicValueMapRef at = root;
    for (int32 i = 0; i < kDepth; ++i) {
      DynamicValueMapRef child = Map({{u"n", Flag(true)}});
      EXPECT_NE(at->SetField(WideString(u"c"), child), nullptr);
      at = std::move(child);
    }
    return root;
  };
  const auto deepList = [] {
    DynamicValueRef list = Array({Str(u"bottom")});
    for (int32 i = 0; i < kDepth; ++i) list = Array({list, Object({})});
    return list;
  };
  DynamicValueMapRef maps = deepMaps();
  maps = nullptr;  // the last reference of the root

  DynamicValueMap holder;
  ASSERT_NE(holder.SetField(WideString(u"list"), deepList()), nullptr);
  ASSERT_NE(holder.SetField(WideString(u"maps"), deepMaps()), nullptr);
  ASSERT_NE(holder.SetField(WideString(u"maps"), u"replaced"), nullptr);  // replaces a deep value
  ASSERT_NE(holder.SetField(WideString(u"maps"), deepMaps()), nullptr);
  EXPECT_EQ(holder.Remove(WideString(u"maps")), 1);
  holder.Clear();
  EXPECT_EQ(holder.Count(), 0);

  // A part still held elsewhere outlives the release of the rest.
  DynamicValueMapRef root = deepMaps();
  DynamicValueMapRef middle = root;
  for (int32 i = 0; i < kDepth / 2; ++i) middle = middle->GetMap(WideString(u"c"));
  root = nullptr;
  int32 below = 0;
  for (DynamicValueMapRef at = middle; at->Contains(WideString(u"c")); at = at->GetMap(WideString(u"c"))) ++below;
  EXPECT_EQ(below, kDepth / 2);
  EXPECT_TRUE(middle->GetFlag(WideString(u"n")));
}

TEST(DynamicValueTest, StructuredRoundTripsMakeNewObjects) {
  const DynamicValueMapRef shared = Map({{u"k", Str(u"v")}});
  const DynamicValueRef tree = Object({{u"flag", Flag(true)},
                                       {u"text", Str(u"\u00e9t\u00e9")},
                                       {u"list", Array({Object(shared), Object(shared), Array({})})},
                                       {u"map", Object(shared)}});
  for (bool textFormat : {false, true}) {
    bool failed = true;
    const DynamicValueRef back = LoadValue(SaveValue(tree, textFormat), textFormat, &failed);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(DynamicValuesEqual(back, tree));
    const DynamicValueMapRef map = back->AsMap();
    const DynamicValueMapRef loadedShared = map->GetMap(WideString(u"map"));
    EXPECT_NE(loadedShared.Get(), shared.Get());
    const DynamicValueArray list = map->GetList(WideString(u"list"));
    EXPECT_NE(list[0]->AsMap().Get(), list[1]->AsMap().Get());  // shared when written, not read
  }
}

// The binary form of a value written by hand: kind, then the payload.
struct Writer {
  GrowableArray<uint8> bytes;
  void Int(int32 v) {
    const int32 at = bytes.AppendUnset(4);
    std::memcpy(bytes.Data() + at, &v, 4);
  }
};

TEST(DynamicValueTest, HostileInputFailsTheStreamAndLeavesTheReferenceEmpty) {
  const auto nested = [](int depth) {
    Writer w;
    for (int i = 1; i < depth; ++i) {
      w.Int(kDynamicArray);
      w.Int(1);
    }
    w.Int(kDynamicBool);
    w.Int(1);
    return w.bytes;
  };
  bool failed = false;
  LoadValue(nested(64), false, &failed);
  EXPECT_FALSE(failed);
  LoadValue(nested(65), false, &failed);
  EXPECT_TRUE(failed);

  const std::vector<std::vector<int32>> hostile = {
      {9, 1},                               // an unknown kind
      {0},                                  // kind 0
      {kDynamicArray, -1},                  // a negative count
      {kDynamicArray, 0x7fffffff, 1, 1},    // a count the bytes cannot hold
      {kDynamicObject, 2, 3},               // map counts that disagree
      {kDynamicObject, -5, -5},             // a negative map count
      {kDynamicObject, 0x40000000, 0x40000000},
      {kDynamicArray, 2, kDynamicBool, 1},  // cut short
  };
  for (const auto& words : hostile) {
    Writer w;
    for (int32 v : words) w.Int(v);
    LoadValue(w.bytes, false, &failed);
    EXPECT_TRUE(failed) << words[0] << " " << (words.size() > 1 ? words[1] : 0);
  }

  // A map load that fails leaves the map as it was.
  DynamicValueMap map;
  map.SetField(WideString(u"kept"), true);
  Writer w;
  for (int32 v : {1, 1}) w.Int(v);
  MemoryReaderStream reader(w.bytes);
  DynamicValueMapSerialize(reader, map);
  EXPECT_TRUE(reader.HasError());
  EXPECT_TRUE(map.GetFlag(WideString(u"kept")));
}

TEST(DynamicValueTest, ARepeatedNameInAStructuredMapKeepsItsLastValue) {
  DynamicValueMap first;
  first.SetField(WideString(u"a"), u"one");
  first.SetField(WideString(u"b"), u"two");
  GrowableArray<uint8> bytes;
  {
    MemoryWriterStream writer(bytes);
    DynamicValueMapSerialize(writer, first);
  }
  // Rename "b" to "A" in the bytes: both names are one-letter 8-bit strings.
  for (int32 i = 0; i + 1 < bytes.Count(); ++i) {
    if (bytes[i] == 'b' && bytes[i + 1] == 0) bytes[i] = 'A';
  }
  DynamicValueMap back;
  MemoryReaderStream reader(bytes);
  DynamicValueMapSerialize(reader, back);
  ASSERT_FALSE(reader.HasError());
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(Text(back.GetText(WideString(u"a"))), u"two");
}

}  // namespace
}  // namespace keel

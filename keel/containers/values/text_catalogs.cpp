// The keyed and grouped text catalogues and their records.
#include "keel/containers/values/text_catalogs.h"

#include <utility>

#include "keel/base/check.h"

namespace keel {
namespace {

// An absent map stays absent and does not become an empty one, so a copy still compares as
// strictly equal to its source.
DynamicValueMapRef DeepCopy(const DynamicValueMapRef& map) {
  return map.IsEmpty() ? DynamicValueMapRef() : map->CloneShared();
}

bool SameScope(const HashedKeyString& a, const HashedKeyString& b) { return a == b; }

// Texts by their units as unsigned 16-bit values.
int32 CompareUnits(const WideString& a, const WideString& b) {
  const int32 n = a.Len() < b.Len() ? a.Len() : b.Len();
  for (int32 i = 0; i < n; ++i) {
    const uint16 x = static_cast<uint16>(a.Chars()[i]);
    const uint16 y = static_cast<uint16>(b.Chars()[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With no difference in the shared length, the shorter text comes first: "ab" against "abc"
  // compares two units, then gives -1 because 2 is less than 3.
  return a.Len() == b.Len() ? 0 : (a.Len() < b.Len() ? -1 : 1);
}

// The metadata order: both present, the map order; a record without metadata before one with
// a non-empty map; otherwise neither before.
bool MetadataBefore(const DynamicValueMapRef& a, const DynamicValueMapRef& b) {
  if (!a.IsEmpty() && !b.IsEmpty()) return DynamicValueMap::Less(*a, *b);
  // An absent map and an empty one are unordered in both directions, in line with
  // MetadataEquivalent, which treats them as alike.
  if (a.IsEmpty() && !b.IsEmpty()) return !b->IsEmpty();
  return false;
}

}  // namespace

bool MetadataEquivalent(const DynamicValueMapRef& a, const DynamicValueMapRef& b) {
  if (a.IsEmpty() && b.IsEmpty()) return true;
  // Here b.IsEmpty() would ask whether the reference is absent, while b->IsEmpty() asks whether
  // the map has no fields. The line above ensures that b is present.
  if (a.IsEmpty()) return b->IsEmpty();
  if (b.IsEmpty()) return a->IsEmpty();
  return DynamicValueMap::Equals(*a, *b);
}

bool MetadataStrictlyEqual(const DynamicValueMapRef& a, const DynamicValueMapRef& b) {
  // An absent map against an empty one gives false here but true in MetadataEquivalent; AddContext
  // depends on that difference.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return DynamicValueMap::Equals(*a, *b);
}

TextWithMetadata::TextWithMetadata(WideString t, DynamicValueMapRef m)
    : text(std::move(t)), metadata(std::move(m)) {}

TextWithMetadata::TextWithMetadata(const TextWithMetadata& other)
    : text(other.text), metadata(DeepCopy(other.metadata)) {}

TextWithMetadata& TextWithMetadata::operator=(const TextWithMetadata& other) {
  // The next line drops this object's map, which in a self-assignment would be the very map to
  // copy.
  if (this == &other) return *this;
  metadata = nullptr;
  text = other.text;
  metadata = DeepCopy(other.metadata);
  return *this;
}

bool operator==(const TextWithMetadata& a, const TextWithMetadata& b) {
  return WideString::Equals(a.text, b.text, false) && MetadataEquivalent(a.metadata, b.metadata);
}

bool operator<(const TextWithMetadata& a, const TextWithMetadata& b) {
  const int32 order = CompareUnits(a.text, b.text);
  if (order != 0) return order < 0;
  return MetadataBefore(a.metadata, b.metadata);
}

bool TextWithMetadata::StrictlyEqual(const TextWithMetadata& a, const TextWithMetadata& b) {
  return WideString::Equals(a.text, b.text, false) && MetadataStrictlyEqual(a.metadata, b.metadata);
}

TextGroupContext::TextGroupContext(const TextGroupContext& other)
    : key(other.key), text(other.text), name(other.name), flag(other.flag),
      metadataA(DeepCopy(other.metadataA)), metadataB(DeepCopy(other.metadataB)) {}

TextGroupContext& TextGroupContext::operator=(const TextGroupContext& other) {
  if (this == &other) return *this;
  key = other.key;
  text = other.text;
  name = other.name;
  flag = other.flag;
  metadataA = DeepCopy(other.metadataA);
  metadataB = DeepCopy(other.metadataB);
  return *this;
}

bool operator==(const TextGroupContext& a, const TextGroupContext& b) {
  return a.key == b.key && MetadataEquivalent(a.metadataB, b.metadataB);
}

// Looks at the same parts as operator==, but orders keys by their text and not by their hash, so
// the order does not depend on how hashes are computed.
bool operator<(const TextGroupContext& a, const TextGroupContext& b) {
  const int32 order = CompareUnits(a.key.text, b.key.text);
  if (order != 0) return order < 0;
  return MetadataBefore(a.metadataB, b.metadataB);
}

// The pointer returned leads into the group's own array, so it should not be kept across an
// AppendContext, which may move the elements.
const TextGroupContext* TextGroup::FindContext(const HashedKeyString& key,
                                               const DynamicValueMapRef& metadataB) const {
  const int32 count = contexts_.Count();
  for (int32 i = 0; i < count; ++i) {
    KEEL_CHECK_MSG(contexts_.Count() == count, "a group's contexts changed during a walk");
    const TextGroupContext& context = contexts_[i];
    if (!(context.key == key)) continue;
    // Stricter than operator== on contexts: an absent map does not match an empty one here.
    const bool bothAbsent = context.metadataB.IsEmpty() && metadataB.IsEmpty();
    const bool bothEqual = !context.metadataB.IsEmpty() && !metadataB.IsEmpty() &&
                           DynamicValueMap::Equals(*context.metadataB, *metadataB);
    if (bothAbsent || bothEqual) return &context;
  }
  return nullptr;
}

const TextGroupContext* TextGroup::FindContextByKey(const HashedKeyString& key) const {
  const int32 count = contexts_.Count();
  for (int32 i = 0; i < count; ++i) {
    KEEL_CHECK_MSG(contexts_.Count() == count, "a group's contexts changed during a walk");
    if (contexts_[i].key == key) return &contexts_[i];
  }
  return nullptr;
}

void TextGroup::AppendContext(const TextGroupContext& context) {
  const TextGroupContext* data = contexts_.Data();
  // Adding may move the array's storage, and context is read again afterwards for its key, so it
  // must not lie in that storage. The range runs to the capacity and so covers unused slots too.
  KEEL_CHECK_MSG(&context < data || &context >= data + contexts_.Capacity(),
                 "a context appended from the group's own contexts");
  contexts_.Add(context);
  // Added with every context, so a key occurs twice when two contexts share it and differ in
  // metadata B.
  keys_.Add(context.key);
}

KeyedTextEntry::KeyedTextEntry(HashedKeyString scope, HashedKeyString key,
                               const TextWithMetadata& first, const TextWithMetadata& second,
                               const DynamicValueMapRef& keyMetadata, bool flag)
    : scope(std::move(scope)), key(std::move(key)), first(first), second(second),
      flag(flag ? 1 : 0), keyMetadata(DeepCopy(keyMetadata)) {}

// The key index supplies the candidates, and the predicate narrows them to the scope and key
// metadata. Absent and empty key metadata lead to the same entry.
KeyedTextCatalog::EntryRef KeyedTextCatalog::FindEntry(const HashedKeyString& scope,
                                                       const HashedKeyString& key,
                                                       DynamicValueMapRef keyMetadata) const {
  return registry_.FindByKey(key, [&](const KeyedTextEntry& entry) {
    return SameScope(entry.scope, scope) && MetadataEquivalent(entry.keyMetadata, keyMetadata);
  });
}

bool KeyedTextCatalog::AddEntry(const HashedKeyString& scope, const HashedKeyString& key,
                                const TextWithMetadata& first, const TextWithMetadata& second,
                                DynamicValueMapRef keyMetadata, bool flag) {
  if (key.text.Len() == 0) return false;
  const EntryRef existing = FindEntry(scope, key, keyMetadata);
  // The existing entry is left as it is, and the flag passed in is neither compared nor stored.
  // With "A" and "B" held, adding "A" and "C" gives false and keeps "B"; adding "D" and "C" goes
  // on to replace the entry and gives true.
  if (!existing.IsEmpty() && existing->first == first) return existing->second == second;
  const EntryRef made = MakeCounted<KeyedTextEntry, RefMode::kSingleThreaded>(
      scope, key, first, second, keyMetadata, flag);
  if (!existing.IsEmpty()) {
    // Replacing, not adding, keeps a single entry for each scope, key and key metadata.
    registry_.ReplaceEntry(existing, made);
  } else {
    registry_.Add(made);
  }
  return true;
}

// Passes on the fields, so the catalogue builds an entry of its own and does not hold the caller's
// object.
bool KeyedTextCatalog::AddEntry(const EntryRef& entry) {
  KEEL_CHECK_MSG(!entry.IsEmpty(), "adding an empty entry");
  return AddEntry(entry->scope, entry->key, entry->first, entry->second, entry->keyMetadata,
                  entry->flag != 0);
}

// The members get their default values first, so the assignment starts from an empty catalogue.
GroupedTextCatalog::GroupedTextCatalog(const GroupedTextCatalog& other) { *this = other; }

GroupedTextCatalog& GroupedTextCatalog::operator=(const GroupedTextCatalog& other) {
  if (this == &other) return *this;
  number_ = other.number_;
  // Copying a TextGroup takes its contexts and its keys together, which keeps them in step, and
  // gives the new group its own metadata maps.
  registry_.CopyWithOwnEntries(other.registry_, [](const TextGroup& group) {
    return MakeCounted<TextGroup, RefMode::kSingleThreaded>(group);
  });
  return *this;
}

GroupedTextCatalog::GroupRef GroupedTextCatalog::FindGroupByContext(
    const HashedKeyString& scope, const TextGroupContext& context) const {
  return registry_.FindByKey(context.key, [&](const TextGroup& group) {
    if (!SameScope(group.scope, scope)) return false;
    // The index only tells that some context of the group has this key; the walk confirms that one
    // of them has equivalent metadata B as well.
    for (const TextGroupContext& held : group.Contexts()) {
      if (held == context) return true;
    }
    return false;
  });
}

// A null text accepts any group of the scope that holds the key; metadata B plays no part.
GroupedTextCatalog::GroupRef GroupedTextCatalog::FindGroupByContextKey(
    const HashedKeyString& scope, const TextGroupContext& context, const WideString* text) const {
  return registry_.FindByKey(context.key, [&](const TextGroup& group) {
    return SameScope(group.scope, scope) &&
           (text == nullptr || WideString::Equals(group.text.text, *text, false));
  });
}

GroupedTextCatalog::GroupRef GroupedTextCatalog::FindGroupByText(const HashedKeyString& scope,
                                                                 const TextWithMetadata& text) const {
  GrowableArray<GroupRef> candidates;
  registry_.FindAllByName(text.text, candidates);
  // Several groups can share a name, since they may differ in scope or metadata, so each candidate
  // is checked for both.
  for (const GroupRef& group : candidates) {
    if (group->text == text && SameScope(group->scope, scope)) return group;
  }
  return GroupRef();
}

bool GroupedTextCatalog::AddContext(const HashedKeyString& scope, const TextWithMetadata& text,
                                    const TextGroupContext& context) {
  if (context.key.text.Len() == 0) return false;
  // Checked before the search by text, so that a context already held in this scope does not join
  // a second group.
  if (const GroupRef held = FindGroupByContext(scope, context); !held.IsEmpty()) {
    return TextWithMetadata::StrictlyEqual(held->text, text);
  }
  GroupRef group = FindGroupByText(scope, text);
  if (group.IsEmpty()) {
    group = MakeCounted<TextGroup, RefMode::kSingleThreaded>(scope, text);
    // Appended before the group is added, so that the registry finds the key when it indexes the
    // group.
    group->AppendContext(context);
    registry_.Add(group);
    return true;
  }
  // FindGroupByText accepts equivalent metadata, so this catches a group without metadata when the
  // text offered has an empty map: they match there, differ here, and nothing is changed.
  if (!TextWithMetadata::StrictlyEqual(group->text, text)) return false;
  // The registry indexes a group under every key it holds: it is taken out and put back with
  // the new key.
  registry_.Remove(group);
  // Must come after the removal, which needs the keys the group was indexed under, and before it
  // is added again. The local reference keeps the group alive while the registry does not hold it.
  group->AppendContext(context);
  registry_.Add(group);
  return true;
}

}  // namespace keel

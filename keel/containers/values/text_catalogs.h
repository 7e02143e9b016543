// Keyed text catalogues: texts collected under keys, each with optional metadata. The keyed
// catalogue holds one entry per (scope, key, key metadata); the grouped catalogue holds one
// group per (scope, text) with the contexts (keys) under which the text occurs.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/values/dynamic_value.h"
#include "keel/containers/values/named_entry_registry.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A key with the hash its owner computed: equal texts carry equal hashes.
using HashedKeyString = WideStringWithHash;

// Metadata alike: both absent, one absent and the other empty, or both equal maps.
bool MetadataEquivalent(const DynamicValueMapRef& a, const DynamicValueMapRef& b);
// Strictly alike: both absent, or both present and equal (absent and empty differ).
bool MetadataStrictlyEqual(const DynamicValueMapRef& a, const DynamicValueMapRef& b);

// Copies never share metadata: a present map is deep-copied.
struct TextWithMetadata {
  WideString text;
  DynamicValueMapRef metadata;

  TextWithMetadata() = default;
  explicit TextWithMetadata(WideString t, DynamicValueMapRef m = DynamicValueMapRef());
  TextWithMetadata(const TextWithMetadata& other);
  TextWithMetadata& operator=(const TextWithMetadata& other);
  TextWithMetadata(TextWithMetadata&&) noexcept = default;
  TextWithMetadata& operator=(TextWithMetadata&&) noexcept = default;

  // Equal texts and equivalent metadata.
  friend bool operator==(const TextWithMetadata& a, const TextWithMetadata& b);
  friend bool operator!=(const TextWithMetadata& a, const TextWithMetadata& b) { return !(a == b); }
  // Texts by their units, then metadata (a present non-empty map after none).
  friend bool operator<(const TextWithMetadata& a, const TextWithMetadata& b);
  // Equal texts and strictly equal metadata.
  static bool StrictlyEqual(const TextWithMetadata& a, const TextWithMetadata& b);
};

struct TextGroupContext {
  HashedKeyString key;
  WideString text;
  NameValue name;
  uint8 flag = 0;
  DynamicValueMapRef metadataA;
  DynamicValueMapRef metadataB;

  TextGroupContext() = default;
  explicit TextGroupContext(HashedKeyString k) : key(std::move(k)) {}
  TextGroupContext(const TextGroupContext& other);
  TextGroupContext& operator=(const TextGroupContext& other);
  TextGroupContext(TextGroupContext&&) noexcept = default;
  TextGroupContext& operator=(TextGroupContext&&) noexcept = default;

  // The same key and equivalent metadata B (text, name, flag and metadata A are not compared).
  friend bool operator==(const TextGroupContext& a, const TextGroupContext& b);
  friend bool operator<(const TextGroupContext& a, const TextGroupContext& b);
};

class TextGroup {
 public:
  TextGroup(HashedKeyString scope, const TextWithMetadata& text)
      : scope(std::move(scope)), text(text) {}

  // The first context of the key whose metadata B is absent on both sides or equal (one
  // absent never matches); the first of the key at all.
  const TextGroupContext* FindContext(const HashedKeyString& key,
                                      const DynamicValueMapRef& metadataB) const;
  const TextGroupContext* FindContextByKey(const HashedKeyString& key) const;
  const GrowableArray<TextGroupContext>& Contexts() const { return contexts_; }
  // A context that lies in the group's own array is a checked error.
  void AppendContext(const TextGroupContext& context);

  // What the catalogue indexes the group by.
  const WideString& Name() const { return text.text; }
  const GrowableArray<HashedKeyString>& LookupKeys() const { return keys_; }

  HashedKeyString scope;
  TextWithMetadata text;

 private:
  GrowableArray<TextGroupContext> contexts_;
  GrowableArray<HashedKeyString> keys_;  // the contexts' keys, in step
};

struct KeyedTextEntry {
  HashedKeyString scope;
  HashedKeyString key;
  TextWithMetadata first;
  TextWithMetadata second;
  uint8 flag = 0;
  DynamicValueMapRef keyMetadata;  // shared by copies

  // The key metadata is deep-copied.
  KeyedTextEntry(HashedKeyString scope, HashedKeyString key, const TextWithMetadata& first,
                 const TextWithMetadata& second, const DynamicValueMapRef& keyMetadata, bool flag);

  const WideString& Name() const { return first.text; }
  const HashedKeyString& LookupKey() const { return key; }
};

// Entries indexed by their first text and by their key. One thread at a time.
class KeyedTextCatalog {
 public:
  using EntryRef = CountedRef<KeyedTextEntry, RefMode::kSingleThreaded>;

  // An empty key is refused (false). An entry of the same scope, key and key metadata stays
  // when its first text is the same (the result says whether its second text is too) and is
  // replaced otherwise (true).
  bool AddEntry(const HashedKeyString& scope, const HashedKeyString& key, const TextWithMetadata& first,
                const TextWithMetadata& second, DynamicValueMapRef keyMetadata, bool flag);
  bool AddEntry(const EntryRef& entry);
  EntryRef FindEntry(const HashedKeyString& scope, const HashedKeyString& key,
                     DynamicValueMapRef keyMetadata) const;
  // The entries under a first text, newest first.
  int32 FindAllByText(const WideString& text, GrowableArray<EntryRef>& out) const {
    return registry_.FindAllByName(text, out);
  }
  int32 Count() const { return registry_.Count(); }
  int32 GetNumber() const { return number_; }

 private:
  int32 number_ = 2;
  NamedEntryRegistry<KeyedTextEntry> registry_;
};

// Groups indexed by their text and by the key of each of their contexts. One thread at a time.
class GroupedTextCatalog {
 public:
  using GroupRef = CountedRef<TextGroup, RefMode::kSingleThreaded>;

  GroupedTextCatalog() = default;
  // A copy holds copies of the groups, indexed as the source's are: a group takes its new
  // contexts in place, so copies that shared one would see each other's contexts unindexed.
  GroupedTextCatalog(const GroupedTextCatalog& other);
  GroupedTextCatalog& operator=(const GroupedTextCatalog& other);
  GroupedTextCatalog(GroupedTextCatalog&&) noexcept = default;
  GroupedTextCatalog& operator=(GroupedTextCatalog&&) noexcept = default;

  // An empty context key is refused (false). A context already in a group of the scope keeps
  // it (the result says whether that group's text is strictly the same); otherwise the context
  // joins the scope's group of the text (made when there is none; false, nothing changed, when
  // that group's text differs strictly).
  bool AddContext(const HashedKeyString& scope, const TextWithMetadata& text,
                  const TextGroupContext& context);
  GroupRef FindGroupByContext(const HashedKeyString& scope, const TextGroupContext& context) const;
  // With a text, only a group of that text (metadata not compared).
  GroupRef FindGroupByContextKey(const HashedKeyString& scope, const TextGroupContext& context,
                                 const WideString* text) const;
  GroupRef FindGroupByText(const HashedKeyString& scope, const TextWithMetadata& text) const;
  int32 Count() const { return registry_.Count(); }
  int32 GetNumber() const { return number_; }

 private:
  int32 number_ = 1;
  NamedEntryRegistry<TextGroup> registry_;
};

}  // namespace keel

// QualifiedNameTable: entries (a text and a number) found by name without case, where a name
// may also be given qualified by the table's own name and a space.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct QualifiedNameEntry {
  WideString text;
  int32 value = 0;
};

// Used by one thread at a time.
class QualifiedNameTable {
 public:
  // The qualifier is the table's name followed by a space (the first of the default word
  // delimiters).
  explicit QualifiedNameTable(const WideString& name) : name_(name) {}

  const WideString& Name() const { return name_; }
  // Adds the entry under name, or replaces the entry of a name equal without case.
  void Add(const WideString& name, CountedRef<QualifiedNameEntry> entry) {
    entries_.Add(name, std::move(entry));
  }

  // The entry's value, 0 when no entry has the name.
  int32 FindValueByName(const WideString& name) const;
  // A copy of the entry's text, empty when no entry has the name.
  WideString FindTextByName(const WideString& name) const;

 private:
  const QualifiedNameEntry* Find(const WideString& name) const;

  WideString name_;
  HashMap<WideString, CountedRef<QualifiedNameEntry>> entries_;
};

}  // namespace keel

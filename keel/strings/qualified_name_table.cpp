/*
 * Resolves a name by removing the table's qualifier, if it is there, and looking up the rest; both
 * public lookups go through Find and turn a miss into 0 or an empty text.
 */
#include "keel/strings/qualified_name_table.h"

#include "keel/strings/string_format.h"
#include "keel/strings/text_tables.h"

namespace keel {

const QualifiedNameEntry* QualifiedNameTable::Find(const WideString& name) const {
  if (entries_.IsEmpty()) return nullptr;
  const WideString prefix = StringFormat(u"%s%s", name_, kDefaultDelimiters[0]);
  // In a table named Colors, "colors Red" looks up "Red"; "ColorsRed" lacks the delimiter and is
  // looked up whole.
  const WideString unqualified =
      name.StartsWith(prefix, CaseMode::Insensitive) ? name.Right(name.Len() - prefix.Len()) : name;
  const CountedRef<QualifiedNameEntry>* entry = entries_.Find(unqualified);
  // A key stored with an empty reference counts as a miss.
  return entry != nullptr && !entry->IsEmpty() ? entry->Get() : nullptr;
}

int32 QualifiedNameTable::FindValueByName(const WideString& name) const {
  const QualifiedNameEntry* entry = Find(name);
  return entry != nullptr ? entry->value : 0;
}

WideString QualifiedNameTable::FindTextByName(const WideString& name) const {
  const QualifiedNameEntry* entry = Find(name);
  return entry != nullptr ? entry->text : WideString();
}

}  // namespace keel

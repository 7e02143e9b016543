// What text serialization needs of texts that refer to an entry of a text table: the table
// id and key of a reference, a new reference text, and the load handler's review of the
// references a stream collects. The text-table code installs its implementation.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"

namespace keel {

class SerialRecord;

class TextTableReferenceForms {
 public:
  virtual ~TextTableReferenceForms() = default;
  // The table id and key of a reference text; both empty when it has no entry.
  virtual void GetReference(const LocalizedText& text, NameValue& tableId, WideString& key) const = 0;
  // A reference text of the entry: load mode 0 resolves it at once, 1 requests the table's
  // load once.
  virtual LocalizedText MakeReferenceText(const NameValue& tableId, const WideString& key,
                                          uint8 loadMode) = 0;
  // On a stream that collects table references, after the table id and key of a text, in
  // both directions: whatever the load handler keeps of the reference (it may record it or
  // replace its table id). Must read exactly what it writes.
  virtual void ReviewReference(LocalizedText& text, const SerialRecord& group) = 0;
};

// The library's own forms until others are installed; with none (null installed) a reference is
// saved with an empty table id and key, and loads as the empty text.
void SetTextTableReferenceForms(TextTableReferenceForms* forms);
TextTableReferenceForms* GetTextTableReferenceForms();

// Set from outside the library: references loaded from a stream that has an owner are
// resolved at once rather than requested.
uint8 GetTableRefResolveFlag();
void SetTableRefResolveFlag(uint8 flag);

}  // namespace keel

// TextTableTextSource: the record of a text made from a string-table entry. It holds the
// shared reference to the entry and shows the entry's display string, or the missing-entry
// text while the entry cannot be found.
#pragma once

#include "keel/base/name_value.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/text_table_entry_ref.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

// The text is out of date when the revision moved, when its table was loaded, or when the
// display string it resolves to shows another text than its own; so a replaced entry shows
// at the next ToString without an advance.
class TextTableTextSource final : public TextSourceRecord, public TextTableRecordLink {
 public:
  TextTableTextSource() = default;
  TextTableTextSource(TextTableTextSource&& other) noexcept;
  TextTableTextSource& operator=(TextTableTextSource&& other) noexcept;
  TextTableTextSource(const TextTableTextSource&) = delete;
  TextTableTextSource& operator=(const TextTableTextSource&) = delete;
  ~TextTableTextSource() override;

  // Makes the record's reference (at the record's final address). shown is the display
  // string of the text data that holds the record (null for a record on its own).
  void Bind(const NameValue& tableId, WideString key, uint8 loadMode, const DisplayString* shown);

  uint8 GetKind() const override { return kTextSourceTextTable; }
  // Both records must hold a reference (a checked error otherwise); the same table and key.
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  // The entry's source string, or the missing-entry text.
  WideString BuildSourceString() const override;
  bool IsOutOfDate() const override;
  // TABLEREF("table", "key"); false (nothing written) without a reference.
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

  const CountedRef<TextTableEntryRef>& GetEntryRef() const { return ref_; }
  // The display string the reference resolves to now, or the shared missing-entry string.
  CountedRef<DisplayString> GetDisplayString() const;

  void OnEntryTableLoaded() override;

 private:
  CountedRef<TextTableEntryRef> ref_;
  const DisplayString* shown_ = nullptr;
};

// For a text made from a string table: the table and key of its display string, else those
// its reference names. False for any other text (and one without a reference).
bool FindTableAndKeyOfText(const LocalizedText& text, NameValue* outTableId, WideString* outKey);

}  // namespace keel

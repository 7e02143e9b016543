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
#include "keel/text/values/text_data.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

// The record keeps no display string: its text data (TextTableTextData) shows the one the
// reference resolves to at each read, so a replaced entry shows at once. The stamp moves with
// the revision and when the table was loaded, for the holders that watch it.
class TextTableTextSource final : public TextSourceRecord, public TextTableRecordLink {
 public:
  TextTableTextSource() = default;
  TextTableTextSource(TextTableTextSource&& other) noexcept;
  TextTableTextSource& operator=(TextTableTextSource&& other) noexcept;
  TextTableTextSource(const TextTableTextSource&) = delete;
  TextTableTextSource& operator=(const TextTableTextSource&) = delete;
  ~TextTableTextSource() override;

  // Makes the record's reference (at the record's final address).
  void Bind(const NameValue& tableId, WideString key, uint8 loadMode);

  uint8 GetKind() const override { return kTextSourceTextTable; }
  // Both records must hold a reference (a checked error otherwise); the same table and key.
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  // The entry's source string, or the missing-entry text.
  WideString BuildSourceString() const override;
  // Nothing to build: the display string is looked up.
  bool CanRebuildDisplayString() const override { return false; }
  // TABLEREF("table", "key"); false (nothing written) without a reference.
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

  const CountedRef<TextTableEntryRef>& GetEntryRef() const { return ref_; }
  // The display string the reference resolves to now, or the shared missing-entry string.
  CountedRef<DisplayString> GetDisplayString() const;

  void OnEntryTableLoaded() override;

 private:
  CountedRef<TextTableEntryRef> ref_;
};

// The data of a text made from a string-table entry: the record alone. Its display string is
// the one the record resolves to at each read: the entry's, which the localization service
// keeps registered under the table's namespace and the key for as long as it lives, or the
// shared missing-entry string. So the text holds no copy of its entry's string.
class TextTableTextData final : public TextData {
 public:
  TextTableTextData() : TextData(nullptr) {}

  // The display string is not the data's: others show it too, keyed to their own identities.
  CountedRef<DisplayString> GetSharedDisplayStringRef() const override { return nullptr; }
  const TextSourceRecord& GetSourceRecord() const override { return record_; }
  TextSourceRecord& GetMutableSourceRecord() override { return record_; }
  TextTableTextSource& GetRecord() { return record_; }

 protected:
  DisplayString& FindDisplayString() const override { return *record_.GetDisplayString(); }

 private:
  TextTableTextSource record_;
};

// For a text made from a string table: the table and key of its display string, else those
// its reference names. False for any other text (and one without a reference).
bool FindTableAndKeyOfText(const LocalizedText& text, NameValue* outTableId, WideString* outKey);

}  // namespace keel

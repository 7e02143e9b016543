// Texts made from string-table entries.
#include "keel/text/values/text_table_text_source.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/string_table_registry.h"
#include "keel/text/values/text_constants.h"

namespace keel {

TextTableTextSource::TextTableTextSource(TextTableTextSource&& other) noexcept
    : TextSourceRecord(other), ref_(std::move(other.ref_)) {
  // The reference points here before the stamp is copied again, so a completion on another
  // thread lands on one record or the other.
  if (!ref_.IsEmpty()) ref_->SetBackReferenceUnderLock(this);
  SetRevision(other.GetRevision());
}

TextTableTextSource& TextTableTextSource::operator=(TextTableTextSource&& other) noexcept {
  if (this == &other) return *this;
  if (!ref_.IsEmpty()) ref_->SetBackReferenceUnderLock(nullptr);
  ref_ = std::move(other.ref_);
  if (!ref_.IsEmpty()) ref_->SetBackReferenceUnderLock(this);
  TextSourceRecord::operator=(other);
  return *this;
}

TextTableTextSource::~TextTableTextSource() {
  // A load may complete on another thread after this record is gone: the reference must not
  // call it then.
  if (!ref_.IsEmpty()) ref_->SetBackReferenceUnderLock(nullptr);
}

void TextTableTextSource::Bind(const NameValue& tableId, WideString key, uint8 loadMode) {
  KEEL_CHECK_MSG(ref_.IsEmpty(), "a text-table record is bound twice");
  ref_ = TextTableEntryRef::Create(this, tableId, std::move(key), loadMode);
}

bool TextTableTextSource::IsIdentical(const TextSourceRecord& other, uint8) const {
  const auto& table = static_cast<const TextTableTextSource&>(other);
  KEEL_CHECK_MSG(!ref_.IsEmpty() && !table.ref_.IsEmpty(), "a text-table record without an entry");
  return TextTableEntryRef::IsSameEntry(*ref_, *table.ref_);
}

CountedRef<DisplayString> TextTableTextSource::GetDisplayString() const {
  if (!ref_.IsEmpty()) {
    const CountedRef<LocalizedStringEntry> entry = ref_->Resolve();
    if (!entry.IsEmpty() && !entry->GetDisplayString().IsEmpty()) return entry->GetDisplayString();
  }
  return GetMissingTableEntryDisplayString();
}

WideString TextTableTextSource::BuildDisplayString() const { return GetDisplayString()->Get(); }

WideString TextTableTextSource::BuildSourceString() const {
  if (!ref_.IsEmpty()) {
    const CountedRef<LocalizedStringEntry> entry = ref_->Resolve();
    if (!entry.IsEmpty()) return entry->GetSourceString();
  }
  return GetMissingTableEntryText();
}

void TextTableTextSource::OnEntryTableLoaded() {
  // A stamp that differs from the current revision, whatever it is (0 included: a revision
  // that never moved is 0 too), so that holders watching the stamp see the load.
  SetRevision(static_cast<uint16>(CurrentTextRevision() - 1));
}

LocalizedText LocalizedText::FromTextTable(const NameValue& tableId, const WideString& key,
                                           uint8 loadMode) {
  // The record is bound inside its data, so the reference points at its final address.
  CountedRef<TextTableTextData> data = MakeCounted<TextTableTextData>();
  data->GetRecord().Bind(tableId, key, loadMode);
  return FromTextData(std::move(data));
}

LocalizedText LocalizedText::FromStringTable(const NameValue& tableId, const WideString& key,
                                             uint8 loadPolicy) {
  GetStringTableRegistry();
  return FromTextTable(tableId, key, loadPolicy);
}

bool TextTableTextSource::WriteLiteral(WideString& out, const CountedRef<DisplayString>&) const {
  if (ref_.IsEmpty()) return false;
  NameValue tableId;
  WideString key;
  ref_->GetTableIdAndKey(&tableId, &key);
  out.AppendUnits(kKeywordTextTable, 8);
  out.AppendChar(u'(');
  AppendQuotedLiteral(out, tableId.ToString());
  out.AppendUnits(u", ", 2);
  AppendQuotedLiteral(out, key);
  out.AppendChar(u')');
  return true;
}

bool LocalizedText::GetTableIdAndKey(const LocalizedText& text, NameValue* outTableId,
                                     WideString* outKey) {
  const TextSourceRecord& record = text.GetData()->GetSourceRecord();
  if (record.GetKind() != kTextSourceTextTable) return false;
  const auto& table = static_cast<const TextTableTextSource&>(record);
  if (!table.GetEntryRef().IsEmpty()) table.GetEntryRef()->GetTableIdAndKey(outTableId, outKey);
  return true;
}

bool FindTableAndKeyOfText(const LocalizedText& text, NameValue* outTableId, WideString* outKey) {
  const TextSourceRecord& record = text.GetData()->GetSourceRecord();
  if (record.GetKind() != kTextSourceTextTable) return false;
  const auto& table = static_cast<const TextTableTextSource&>(record);
  RebuildTextIfStale(text);
  const CountedRef<DisplayString> display = table.GetDisplayString();
  if (GetStringTableRegistry()->FindTableAndKeyOfDisplayString(display.Get(), outTableId, outKey)) {
    return true;
  }
  if (table.GetEntryRef().IsEmpty()) return false;
  table.GetEntryRef()->GetTableIdAndKey(outTableId, outKey);
  return true;
}

}  // namespace keel

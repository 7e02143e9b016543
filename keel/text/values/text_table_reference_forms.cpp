// The installed text-table reference forms and the resolve flag.
#include "keel/text/values/text_table_reference_forms.h"

#include <atomic>

#include "keel/strings/structured_serial_stream.h"
#include "keel/text/values/text_table_text_source.h"

namespace keel {
namespace {

// The forms of the library's own text-table texts: the table id and key of their entry
// reference, a new reference text on load, and the reference's archive context on streams
// that collect references.
class OwnTextTableReferenceForms final : public TextTableReferenceForms {
 public:
  constexpr OwnTextTableReferenceForms() = default;
  void GetReference(const LocalizedText& text, NameValue& tableId, WideString& key) const override {
    LocalizedText::GetTableIdAndKey(text, &tableId, &key);
  }
  LocalizedText MakeReferenceText(const NameValue& tableId, const WideString& key, uint8 loadMode) override {
    if (tableId.IsNone() && key.Len() == 0) return LocalizedText();
    return LocalizedText::FromTextTable(tableId, key, loadMode);
  }
  // The reference's archive context; a text without a reference passes its field over, so
  // that loading reads what saving wrote whatever the reference became.
  void ReviewReference(LocalizedText& text, const SerialRecord& group) override {
    const TextSourceRecord& record = text.GetData()->GetSourceRecord();
    if (record.GetKind() == kTextSourceTextTable) {
      const CountedRef<TextTableEntryRef>& ref = static_cast<const TextTableTextSource&>(record).GetEntryRef();
      if (!ref.IsEmpty()) {
        ref->ApplyArchiveContext(group);
        return;
      }
    }
    UniqueId none;
    SerializeGuid(group.EnterField(kTableContextField).Stream(), none);
  }
};

OwnTextTableReferenceForms g_ownForms;
std::atomic<TextTableReferenceForms*> g_forms{&g_ownForms};
std::atomic<uint8> g_resolveFlag{0};
}  // namespace

void SetTextTableReferenceForms(TextTableReferenceForms* forms) {
  g_forms.store(forms, std::memory_order_release);
}

TextTableReferenceForms* GetTextTableReferenceForms() { return g_forms.load(std::memory_order_acquire); }

uint8 GetTableRefResolveFlag() { return g_resolveFlag.load(std::memory_order_relaxed); }

void SetTableRefResolveFlag(uint8 flag) { g_resolveFlag.store(flag, std::memory_order_relaxed); }

}  // namespace keel

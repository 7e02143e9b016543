// The installed text-table reference forms and the resolve flag.
#include "keel/text/values/text_table_reference_forms.h"

#include <atomic>

namespace keel {
namespace {

// The forms of the library's own text-table texts: the table id and key of their entry
// reference, and a new reference text on load. Nothing collects references by default.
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
  void ReviewReference(LocalizedText&, const SerialRecord&) override {}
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

// The installed text-table reference forms and the resolve flag.
#include "keel/text/values/text_table_reference_forms.h"

#include <atomic>

namespace keel {
namespace {
std::atomic<TextTableReferenceForms*> g_forms{nullptr};
std::atomic<uint8> g_resolveFlag{0};
}  // namespace

void SetTextTableReferenceForms(TextTableReferenceForms* forms) {
  g_forms.store(forms, std::memory_order_release);
}

TextTableReferenceForms* GetTextTableReferenceForms() { return g_forms.load(std::memory_order_acquire); }

uint8 GetTableRefResolveFlag() { return g_resolveFlag.load(std::memory_order_relaxed); }

void SetTableRefResolveFlag(uint8 flag) { g_resolveFlag.store(flag, std::memory_order_relaxed); }

}  // namespace keel

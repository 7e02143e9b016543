// LocalizedStringEntry: one entry of a string table, its source string and the display string
// registered for it, with a weak link to the table that holds it.
#pragma once

#include <atomic>

#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"

namespace keel {

class LocalizationTable;

// Entries are replaced, never changed: a text holding an old entry keeps it, but a replaced or
// removed entry no longer names a table. Shared between threads; everything but the owner
// link is fixed at construction, and the link is only ever cut.
class LocalizedStringEntry {
 public:
  LocalizedStringEntry(const CountedRef<LocalizationTable>& owner, WideString sourceString,
                       CountedRef<DisplayString> displayString)
      : owner_(owner), sourceString_(std::move(sourceString)),
        displayString_(std::move(displayString)) {}
  LocalizedStringEntry(const LocalizedStringEntry&) = delete;
  LocalizedStringEntry& operator=(const LocalizedStringEntry&) = delete;

  const WideString& GetSourceString() const { return sourceString_; }
  const CountedRef<DisplayString>& GetDisplayString() const { return displayString_; }

  // Whether the entry still belongs to a live table.
  bool HasLiveOwner() const {
    return !ownerCut_.load(std::memory_order_acquire) && !owner_.IsExpired();
  }
  // The owning table while the entry belongs to it, else null.
  CountedRef<LocalizationTable> GetOwner() const {
    return ownerCut_.load(std::memory_order_acquire) ? nullptr : owner_.Pin();
  }
  // Cuts the link (the table replaced, removed or cleared the entry).
  void CutOwner() { ownerCut_.store(true, std::memory_order_release); }

 private:
  WeakCountedRef<LocalizationTable> owner_;
  std::atomic<bool> ownerCut_{false};
  WideString sourceString_;
  CountedRef<DisplayString> displayString_;
};

}  // namespace keel

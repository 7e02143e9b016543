// DisplayString: publishing replacements and the change counter.
#include "keel/text/localization/display_string.h"

#include <utility>

namespace keel {

DisplayString::~DisplayString() {
  while (replaced_ != nullptr) {
    Replaced* next = replaced_->next;
    delete replaced_;
    replaced_ = next;
  }
}

bool DisplayString::Publish(WideString text) {
  const WideString& current = *current_.load(std::memory_order_relaxed);
  if (WideString::Equals(current, text, false)) return false;
  // Switching back to a culture shows a string kept from before: the kept strings are never
  // changed, so one of the first string and the most recent kept ones is shown again rather
  // than kept twice, and switching cultures back and forth does not grow the string. (The
  // search is bounded: a text that keeps changing pays no more than before.)
  constexpr int32 kSearched = 8;
  const WideString* kept = WideString::Equals(first_, text, false) ? &first_ : nullptr;
  int32 searched = 0;
  for (Replaced* old = replaced_; kept == nullptr && old != nullptr && searched < kSearched;
       old = old->next, ++searched) {
    if (WideString::Equals(old->text, text, false)) kept = &old->text;
  }
  if (kept == nullptr) {
    replaced_ = new Replaced{std::move(text), replaced_};
    kept = &replaced_->text;
  }
  current_.store(kept, std::memory_order_release);
  return true;
}

uint16 DisplayString::GetChangeRevision(uint16 textRevision) const {
  const uint32 value = change_.load(std::memory_order_acquire);
  return (value >> 16) == textRevision ? static_cast<uint16>(value) : 0;
}

void DisplayString::NoteChanged(uint16 textRevision) {
  uint32 value = change_.load(std::memory_order_relaxed);
  uint32 next = 0;
  do {
    uint16 counter = (value >> 16) == textRevision ? static_cast<uint16>(value) : 0;
    if (++counter == 0) counter = 1;
    next = uint32(textRevision) << 16 | counter;
  } while (!change_.compare_exchange_weak(value, next, std::memory_order_acq_rel));
}

}  // namespace keel

// DisplayString: the shared string that texts show. Readers take no lock while a writer
// publishes a replacement; a change counter tells holders of an in-place change.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Replaced strings are freed once no reader can hold them: each reading thread marks the
// strings it is handed in a ring of kProtectedReads hazard slots, and a replaced string waits
// until no slot of any thread names it. The first string and the one shown before the current
// one are kept, so that switching back to either takes no new string. So the strings of a thread's last kProtectedReads
// reads of replacements stay valid for it, as long as their DisplayString lives; the first
// string, the one it was made with, stays valid while the DisplayString lives. A reference
// kept across more reads than that is copied instead.
class DisplayString {
 public:
  static constexpr int32 kProtectedReads = 8;

  DisplayString() = default;
  explicit DisplayString(WideString text) : first_(std::move(text)) {}
  ~DisplayString();
  DisplayString(const DisplayString&) = delete;
  DisplayString& operator=(const DisplayString&) = delete;

  const WideString& Get() const {
    const WideString* shown = current_.load(std::memory_order_acquire);
    return shown == &first_ ? first_ : GetReplaced();
  }

  // Makes text the current string unless it equals it; returns whether it did. The string it
  // replaces is freed once no reader holds it. Writers hold WriterLock(), which is held only
  // to recheck and publish (never re-entered), so a plain mutex serves: it costs nothing to
  // make, and every text owns one.
  bool Publish(WideString text);
  std::mutex& WriterLock() { return writerLock_; }

  // The change counter: raised by NoteChanged, skipping 0; it reads 0 once the text revision
  // has moved past the revision it was last raised at.
  uint16 GetChangeRevision(uint16 textRevision) const;
  void NoteChanged(uint16 textRevision);

 private:
  // The read of a string that replaced another: marked in the thread's next hazard slot.
  const WideString& GetReplaced() const;

  WideString first_;
  std::atomic<const WideString*> current_{&first_};
  const WideString* previous_ = &first_;  // the string current_ replaced; the writers' only
  std::atomic<uint32> change_{0};  // revision << 16 | counter
  std::mutex writerLock_;
};

// The replaced strings of all display strings that still wait for their readers (a reader
// holds them, or too few wait yet to be worth a look at the readers).
int32 CountReplacedDisplayStringsWaiting();

}  // namespace keel

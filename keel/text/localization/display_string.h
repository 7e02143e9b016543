// DisplayString: the shared string that texts show. Readers take no lock while a writer
// publishes a replacement; a change counter tells holders of an in-place change.
#pragma once

#include <atomic>
#include <mutex>

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A reader's reference to the string stays valid as long as the DisplayString lives: a
// replaced string is kept until then (replacements come only with culture or table changes,
// and a string equal to the first or to one of the last eight kept is shown from the kept
// one, so switching among a few cultures keeps each text once).
class DisplayString {
 public:
  DisplayString() = default;
  explicit DisplayString(WideString text) : first_(std::move(text)) {}
  ~DisplayString();
  DisplayString(const DisplayString&) = delete;
  DisplayString& operator=(const DisplayString&) = delete;

  const WideString& Get() const { return *current_.load(std::memory_order_acquire); }

  // Makes text the current string unless it equals it; returns whether it did. Writers hold
  // WriterLock(), which is held only to recheck and publish (never re-entered), so a plain
  // mutex serves: it costs nothing to make, and every text owns one.
  bool Publish(WideString text);
  std::mutex& WriterLock() { return writerLock_; }

  // The change counter: raised by NoteChanged, skipping 0; it reads 0 once the text revision
  // has moved past the revision it was last raised at.
  uint16 GetChangeRevision(uint16 textRevision) const;
  void NoteChanged(uint16 textRevision);

 private:
  struct Replaced {
    WideString text;
    Replaced* next;
  };

  WideString first_;
  std::atomic<const WideString*> current_{&first_};
  Replaced* replaced_ = nullptr;  // the published strings, newest first
  std::atomic<uint32> change_{0};  // revision << 16 | counter
  std::mutex writerLock_;
};

}  // namespace keel

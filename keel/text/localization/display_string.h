// DisplayString: the shared string that texts show. Readers take no lock while a writer
// publishes a replacement; a change counter tells holders of an in-place change.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// How long a reference from Get stays valid:
// - the first string, the one the display string was made with, while the display string lives;
// - a string published later, for the thread that read it, while the display string lives and
//   until that thread reads this display string again outside an InnerReads scope. Reads and
//   publishes on other threads (a culture change, a table load), the thread's reads of other
//   display strings, and its reads inside InnerReads scopes (rebuilds, comparisons, trims) never
//   end it. A reference kept across another read of the same display string is copied instead.
// Each thread that reads replaced strings marks, in the display string it reads, the string it
// last read there and the one its inner reads last read there; a replaced string is freed as
// soon as no mark names it. So however often a string is replaced, no more replaced strings
// wait than two per thread that reads it. The first string and the one shown before the current
// one are kept, so that switching back to either takes no new string.
class DisplayString {
 public:
  DisplayString() = default;
  explicit DisplayString(WideString text) : first_(std::move(text)) {}  // current_ names first_
  ~DisplayString();
  DisplayString(const DisplayString&) = delete;
  DisplayString& operator=(const DisplayString&) = delete;

  const WideString& Get() const {
    const WideString* shown = current_.load(std::memory_order_acquire);
    return shown == &first_ ? first_ : GetReplaced();
  }

  // While one lives on a thread (they nest), the thread's reads are the library's own, used
  // before the operation that makes them returns: they are marked apart, so that they never end
  // a reference the thread's caller holds. Rebuilds, the makers of texts, comparisons, trims
  // and predicates read in one.
  class InnerReads {
   public:
    InnerReads();
    ~InnerReads();
    InnerReads(const InnerReads&) = delete;
    InnerReads& operator=(const InnerReads&) = delete;
  };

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
  // One thread's marks in this display string. The thread is named by a token that a thread
  // takes when it first reads and hands on when it ends.
  struct Reader {
    std::atomic<const void*> thread{nullptr};       // claimed once, by the thread itself
    std::atomic<const WideString*> held{nullptr};   // its last read outside InnerReads
    std::atomic<const WideString*> inner{nullptr};  // its last read inside InnerReads
  };
  // The readers past the first, a few side by side, so that a thread finds its own in a short
  // walk over adjacent memory.
  struct MoreReaders {
    static constexpr int32 kCount = 7;
    Reader readers[kCount];
    MoreReaders* next = nullptr;  // fixed before the block is linked
  };

  // The read of a string that replaced another: marked in the thread's reader.
  const WideString& GetReplaced() const;
  Reader& ReaderOfThisThread() const;
  bool IsMarked(const WideString* replaced) const;
  // Writers only: frees the replaced strings no reader marks, and keeps the others.
  void Retire(const WideString* replaced);

  // What a read touches comes first, in one cache line.
  std::atomic<const WideString*> current_{&first_};
  mutable Reader firstReader_;  // most display strings are read by one thread
  mutable std::atomic<MoreReaders*> moreReaders_{nullptr};
  WideString first_;
  const WideString* previous_ = &first_;  // the string current_ replaced; the writers' only
  std::atomic<uint32> change_{0};         // revision << 16 | counter
  GrowableArray<const WideString*> waiting_;  // retired, still marked; the writers' only
  std::mutex writerLock_;
};

// The replaced strings of all display strings that still wait for their readers.
int32 CountReplacedDisplayStringsWaiting();

}  // namespace keel

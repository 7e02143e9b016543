// DisplayString: publishing replacements, the hazard slots of the readers that free replaced
// strings, and the change counter.
#include "keel/text/localization/display_string.h"

#include <algorithm>
#include <utility>

#include "keel/containers/growable_array.h"

namespace keel {
namespace {

constexpr int32 kSlots = DisplayString::kProtectedReads;

// One reading thread's hazard slots. Records are never freed: a thread that ends clears its
// slots and leaves its record to the next thread that reads.
struct alignas(64) ReaderRecord {
  std::atomic<const WideString*> slots[kSlots] = {};
  std::atomic<bool> taken{true};
  ReaderRecord* next = nullptr;  // fixed before the record is linked
  uint32 cursor = 0;             // the owning thread's only
};

// The replaced strings that wait, and the list of every reader record. A look at the readers
// costs a pass over all their slots, so it waits until the strings waiting are twice as many
// as the slots: each replacement then pays a constant share, and no more strings wait than
// three times the slots (and a small floor).
class Reclaimer {
 public:
  static Reclaimer& Get() {
    // Never destroyed: readers and writers may meet it while the process ends.
    static Reclaimer* reclaimer = new Reclaimer();
    return *reclaimer;
  }

  ReaderRecord* Acquire() {
    for (ReaderRecord* record = records_.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
      bool expected = false;
      if (!record->taken.load(std::memory_order_relaxed) &&
          record->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        return record;
      }
    }
    ReaderRecord* record = new ReaderRecord();
    record->next = records_.load(std::memory_order_relaxed);
    while (!records_.compare_exchange_weak(record->next, record, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
    recordCount_.fetch_add(1, std::memory_order_relaxed);
    return record;
  }

  static void Release(ReaderRecord* record) {
    for (std::atomic<const WideString*>& slot : record->slots) slot.store(nullptr, std::memory_order_release);
    record->taken.store(false, std::memory_order_release);
  }

  void Retire(const WideString* replaced) {
    const std::lock_guard<std::mutex> hold(lock_);
    waiting_.Add(replaced);
    const int32 slots = recordCount_.load(std::memory_order_relaxed) * kSlots;
    if (waiting_.Count() >= std::max<int32>(kFloor, 2 * slots)) Reclaim();
  }

  int32 CountWaiting() {
    const std::lock_guard<std::mutex> hold(lock_);
    return waiting_.Count();
  }

 private:
  static constexpr int32 kFloor = 64;

  // Under lock_. A reader marks a string before it checks that the string is still current;
  // the writer unlinked the string before it got here, both in one total order (sequentially
  // consistent), so a reader that found the string current has its mark seen here.
  void Reclaim() {
    marked_.Reset();
    for (ReaderRecord* record = records_.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
      for (const std::atomic<const WideString*>& slot : record->slots) {
        const WideString* held = slot.load(std::memory_order_seq_cst);
        if (held != nullptr) marked_.Add(held);
      }
    }
    const WideString** first = marked_.Data();
    const WideString** last = first + marked_.Count();
    std::sort(first, last);
    int32 kept = 0;
    for (const WideString* replaced : waiting_) {
      if (std::binary_search(first, last, replaced)) {
        waiting_[kept++] = replaced;
      } else {
        delete replaced;
      }
    }
    waiting_.RemoveAt(kept, waiting_.Count() - kept, false);
  }

  std::atomic<ReaderRecord*> records_{nullptr};
  std::atomic<int32> recordCount_{0};
  std::mutex lock_;
  GrowableArray<const WideString*> waiting_;
  GrowableArray<const WideString*> marked_;
};

__attribute__((tls_model("initial-exec"))) constinit thread_local ReaderRecord* t_reader = nullptr;

// Hands the thread's record back when the thread ends.
struct ReaderRelease {
  ~ReaderRelease() {
    if (t_reader == nullptr) return;
    Reclaimer::Release(t_reader);
    t_reader = nullptr;
  }
};

ReaderRecord& ThreadReader() {
  if (t_reader == nullptr) {
    static thread_local ReaderRelease release;
    (void)release;
    t_reader = Reclaimer::Get().Acquire();
  }
  return *t_reader;
}

}  // namespace

DisplayString::~DisplayString() {
  const WideString* shown = current_.load(std::memory_order_relaxed);
  if (shown != &first_) delete shown;
  if (previous_ != &first_) delete previous_;
}

const WideString& DisplayString::GetReplaced() const {
  ReaderRecord& reader = ThreadReader();
  std::atomic<const WideString*>& slot = reader.slots[reader.cursor++ % kSlots];
  const WideString* shown = current_.load(std::memory_order_seq_cst);
  // Marked, then checked to be still current: a string replaced in between may be freed.
  while (shown != &first_) {
    slot.store(shown, std::memory_order_seq_cst);
    const WideString* again = current_.load(std::memory_order_seq_cst);
    if (again == shown) return *shown;
    shown = again;
  }
  return first_;
}

bool DisplayString::Publish(WideString text) {
  const WideString* replaced = current_.load(std::memory_order_relaxed);
  if (WideString::Equals(*replaced, text, false)) return false;
  // Going back to the first string or to the one shown before (a culture switched back and
  // forth) takes no new one; the string shown before the replaced one waits for its readers.
  const WideString* shown = nullptr;
  if (WideString::Equals(first_, text, false)) {
    shown = &first_;
  } else if (WideString::Equals(*previous_, text, false)) {
    shown = previous_;
  } else {
    shown = new WideString(std::move(text));
  }
  current_.store(shown, std::memory_order_seq_cst);
  if (previous_ != &first_ && previous_ != shown) Reclaimer::Get().Retire(previous_);
  previous_ = replaced;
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

int32 CountReplacedDisplayStringsWaiting() { return Reclaimer::Get().CountWaiting(); }

}  // namespace keel

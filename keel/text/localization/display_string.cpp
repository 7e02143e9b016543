// DisplayString: publishing replacements, the readers' marks that keep replaced strings until
// no reader can hold them, and the change counter.
#include "keel/text/localization/display_string.h"

#include <utility>

namespace keel {
namespace {

// A reading thread's token: the address names the thread in the display strings it reads.
// Tokens are never freed: a thread that ends hands its token to the next thread that reads,
// which takes over its marks, so the marks of ended threads do not pile up.
struct alignas(64) ThreadToken {
  std::atomic<bool> taken{true};
  ThreadToken* next = nullptr;  // fixed before the token is linked
};

class TokenList {
 public:
  static TokenList& Get() {
    // Never destroyed: readers may meet it while the process ends.
    static TokenList* list = new TokenList();
    return *list;
  }

  ThreadToken* Acquire() {
    for (ThreadToken* token = tokens_.load(std::memory_order_acquire); token != nullptr;
         token = token->next) {
      bool expected = false;
      if (!token->taken.load(std::memory_order_relaxed) &&
          token->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        return token;
      }
    }
    ThreadToken* token = new ThreadToken();
    token->next = tokens_.load(std::memory_order_relaxed);
    while (!tokens_.compare_exchange_weak(token->next, token, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    return token;
  }

  static void Release(ThreadToken* token) { token->taken.store(false, std::memory_order_release); }

 private:
  std::atomic<ThreadToken*> tokens_{nullptr};
};

__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadToken* t_token = nullptr;
__attribute__((tls_model("initial-exec"))) constinit thread_local int32 t_innerDepth = 0;

// Hands the thread's token on when the thread ends.
struct TokenRelease {
  ~TokenRelease() {
    if (t_token == nullptr) return;
    TokenList::Release(t_token);
    t_token = nullptr;
  }
};

const void* ThisThreadToken() {
  if (t_token == nullptr) {
    static thread_local TokenRelease release;
    (void)release;
    t_token = TokenList::Get().Acquire();
  }
  return t_token;
}

std::atomic<int32> g_waiting{0};

}  // namespace

DisplayString::InnerReads::InnerReads() { ++t_innerDepth; }
DisplayString::InnerReads::~InnerReads() { --t_innerDepth; }

DisplayString::~DisplayString() {
  const WideString* shown = current_.load(std::memory_order_relaxed);
  if (shown != &first_) delete shown;
  if (previous_ != &first_ && previous_ != shown) delete previous_;
  for (const WideString* replaced : waiting_) delete replaced;
  g_waiting.fetch_sub(waiting_.Count(), std::memory_order_relaxed);
  for (MoreReaders* block = moreReaders_.load(std::memory_order_relaxed); block != nullptr;) {
    MoreReaders* next = block->next;
    delete block;
    block = next;
  }
}

DisplayString::Reader& DisplayString::ReaderOfThisThread() const {
  const void* thread = ThisThreadToken();
  if (firstReader_.thread.load(std::memory_order_relaxed) == thread) return firstReader_;
  MoreReaders* const head = moreReaders_.load(std::memory_order_acquire);
  for (MoreReaders* block = head; block != nullptr; block = block->next) {
    for (Reader& reader : block->readers) {
      if (reader.thread.load(std::memory_order_relaxed) == thread) return reader;
    }
  }
  // Only this thread claims a reader for its token, so it never holds two.
  auto claim = [thread](Reader& reader) {
    const void* none = nullptr;
    return reader.thread.load(std::memory_order_relaxed) == nullptr &&
           reader.thread.compare_exchange_strong(none, thread, std::memory_order_relaxed);
  };
  if (claim(firstReader_)) return firstReader_;
  for (MoreReaders* block = head; block != nullptr; block = block->next) {
    for (Reader& reader : block->readers) {
      if (claim(reader)) return reader;
    }
  }
  MoreReaders* added = new MoreReaders();
  added->readers[0].thread.store(thread, std::memory_order_relaxed);
  added->next = moreReaders_.load(std::memory_order_relaxed);
  // Sequentially consistent, so that a writer that looks at the readers after it unlinked a
  // string meets this block or sees its reader find the string unlinked.
  while (!moreReaders_.compare_exchange_weak(added->next, added, std::memory_order_seq_cst,
                                             std::memory_order_relaxed)) {
  }
  return added->readers[0];
}

const WideString& DisplayString::GetReplaced() const {
  Reader& reader = ReaderOfThisThread();
  std::atomic<const WideString*>& mark = t_innerDepth > 0 ? reader.inner : reader.held;
  const WideString* shown = current_.load(std::memory_order_seq_cst);
  // A string this thread marked before and still marks needs no new mark: every look at the
  // readers since that mark sees it, so the string at that address cannot be freed. So a
  // thread that reads a string again writes nothing.
  if (shown != &first_ && mark.load(std::memory_order_relaxed) == shown) return *shown;
  // Marked, then checked to be still current: a string replaced in between may be freed.
  while (shown != &first_) {
    mark.store(shown, std::memory_order_seq_cst);
    const WideString* again = current_.load(std::memory_order_seq_cst);
    if (again == shown) return *shown;
    shown = again;
  }
  // The first string needs no mark; the string marked before is this thread's no longer.
  mark.store(nullptr, std::memory_order_release);
  return first_;
}

// A writer unlinked the string before it asks; a reader marks a string before it checks that
// the string is still current, and links its reader before it marks, all in one total order
// (sequentially consistent): so a reader that found the string current has its mark seen here.
bool DisplayString::IsMarked(const WideString* replaced) const {
  auto marks = [replaced](const Reader& reader) {
    return reader.held.load(std::memory_order_seq_cst) == replaced ||
           reader.inner.load(std::memory_order_seq_cst) == replaced;
  };
  if (marks(firstReader_)) return true;
  for (const MoreReaders* block = moreReaders_.load(std::memory_order_seq_cst); block != nullptr;
       block = block->next) {
    for (const Reader& reader : block->readers) {
      if (marks(reader)) return true;
    }
  }
  return false;
}

void DisplayString::Retire(const WideString* replaced) {
  // The strings that waited are looked at again: their readers may have moved on.
  int32 kept = 0;
  for (const WideString* waiting : waiting_) {
    if (IsMarked(waiting)) {
      waiting_[kept++] = waiting;
    } else {
      delete waiting;
    }
  }
  const int32 freed = waiting_.Count() - kept;
  waiting_.RemoveAt(kept, freed, false);
  g_waiting.fetch_sub(freed, std::memory_order_relaxed);
  if (replaced == nullptr) return;
  if (IsMarked(replaced)) {
    waiting_.Add(replaced);
    g_waiting.fetch_add(1, std::memory_order_relaxed);
  } else {
    delete replaced;
  }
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
  const WideString* dropped = previous_ != &first_ && previous_ != shown ? previous_ : nullptr;
  previous_ = replaced;
  if (dropped != nullptr || waiting_.Count() > 0) Retire(dropped);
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

int32 CountReplacedDisplayStringsWaiting() { return g_waiting.load(std::memory_order_relaxed); }

}  // namespace keel

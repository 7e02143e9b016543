#include "keel/base/fork_safe_locks.h"

#include <pthread.h>

#include "keel/base/check.h"
#include "keel/base/internal/unseen_locks.h"
#include "keel/base/sanitizer_build.h"

namespace keel {

// The holders in ascending rank, under one plain mutex that fork also holds throughout, so that
// no holder comes or goes while its locks are taken.
struct ForkSafeLocksRegistry {
  static inline pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  static inline pthread_once_t handlersOnce = PTHREAD_ONCE_INIT;
  static inline ForkSafeLocks* first = nullptr;
  static inline ForkSafeLocks* last = nullptr;

  // In a thread-sanitizer build the holders' locks are taken out of its sight, which follows at
  // most 64 locks held by one thread; the registry's own mutex it sees.
  static void Prepare() {
    pthread_mutex_lock(&mutex);
    internal::HideLocksFromThreadSanitizer(true);
    for (ForkSafeLocks* h = first; h != nullptr; h = h->next_) h->LockForFork();
  }
  static void Parent() {
    for (ForkSafeLocks* h = last; h != nullptr; h = h->previous_) h->UnlockInParent();
    internal::HideLocksFromThreadSanitizer(false);
    pthread_mutex_unlock(&mutex);
  }
  static void Child() {
    for (ForkSafeLocks* h = first; h != nullptr; h = h->next_) h->ResetInChild();
    internal::HideLocksFromThreadSanitizer(false);
    pthread_mutex_unlock(&mutex);  // the child's one thread took it in Prepare
  }
  static void InstallHandlers() { pthread_atfork(&Prepare, &Parent, &Child); }

  static void Insert(ForkSafeLocks* holder) {
    KEEL_CHECK_MSG(!holder->registered_, "fork-safe locks registered twice");
    ForkSafeLocks* after = last;
    while (after != nullptr && after->rank_ > holder->rank_) after = after->previous_;
    holder->previous_ = after;
    holder->next_ = after != nullptr ? after->next_ : first;
    if (holder->next_ != nullptr) {
      holder->next_->previous_ = holder;
    } else {
      last = holder;
    }
    if (after != nullptr) {
      after->next_ = holder;
    } else {
      first = holder;
    }
    holder->registered_ = true;
  }
  static void Remove(ForkSafeLocks* holder) {
    if (!holder->registered_) return;
    if (holder->previous_ != nullptr) {
      holder->previous_->next_ = holder->next_;
    } else {
      first = holder->next_;
    }
    if (holder->next_ != nullptr) {
      holder->next_->previous_ = holder->previous_;
    } else {
      last = holder->previous_;
    }
    holder->next_ = holder->previous_ = nullptr;
    holder->registered_ = false;
  }
};

void RegisterForkSafeLocks(ForkSafeLocks* holder) {
  // A thread-sanitizer build that cannot hide the locks from it forks without the handlers: its
  // deadlock detector would end the process at the 65th lock held.
  if (!kThreadSanitizerBuild || internal::CanHideLocksFromThreadSanitizer()) {
    pthread_once(&ForkSafeLocksRegistry::handlersOnce, &ForkSafeLocksRegistry::InstallHandlers);
  }
  pthread_mutex_lock(&ForkSafeLocksRegistry::mutex);
  ForkSafeLocksRegistry::Insert(holder);
  pthread_mutex_unlock(&ForkSafeLocksRegistry::mutex);
}

void UnregisterForkSafeLocks(ForkSafeLocks* holder) {
  pthread_mutex_lock(&ForkSafeLocksRegistry::mutex);
  ForkSafeLocksRegistry::Remove(holder);
  pthread_mutex_unlock(&ForkSafeLocksRegistry::mutex);
}

}  // namespace keel

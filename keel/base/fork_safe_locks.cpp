#include "keel/base/fork_safe_locks.h"

#include <pthread.h>

#include "keel/base/check.h"

namespace keel {

// The holders in ascending rank, under one plain mutex that fork also holds throughout, so that
// no holder comes or goes while its locks are taken.
struct ForkSafeLocksRegistry {
  static inline pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  static inline pthread_once_t handlersOnce = PTHREAD_ONCE_INIT;
  static inline ForkSafeLocks* first = nullptr;
  static inline ForkSafeLocks* last = nullptr;

  static void Prepare() {
    pthread_mutex_lock(&mutex);
    for (ForkSafeLocks* h = first; h != nullptr; h = h->next_) h->LockForFork();
  }
  static void Parent() {
    for (ForkSafeLocks* h = last; h != nullptr; h = h->previous_) h->UnlockInParent();
    pthread_mutex_unlock(&mutex);
  }
  static void Child() {
    for (ForkSafeLocks* h = first; h != nullptr; h = h->next_) h->ResetInChild();
    mutex = PTHREAD_MUTEX_INITIALIZER;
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
#if !defined(__SANITIZE_THREAD__)
  // The thread sanitizer's own fork handling ends a process whose fork handlers take locks, so
  // its builds fork without them (their allocator is the C runtime heap's).
  pthread_once(&ForkSafeLocksRegistry::handlersOnce, &ForkSafeLocksRegistry::InstallHandlers);
#endif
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

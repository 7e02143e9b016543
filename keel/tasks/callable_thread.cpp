/*
 * Runs one bound callable on a new thread and settles which side frees the shared object. After
 * Create there are two counted references: the creator's, and one the object holds on itself for
 * the thread. The thread runs the body, waits for the started flag and drops its own reference.
 * The creator either waits in StopAndRelease or just lets go, and whichever reference goes last
 * destroys the object.
 */
#include "keel/tasks/callable_thread.h"

#include "keel/base/check.h"
#include "keel/base/native_thread.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/thread_object.h"

namespace keel {

CallableThreadRef CallableThread::Create(const char16* name, BoundFunction<void()> body,
                                         uint32 stackSize, int32 priority, uint64 affinityMask) {
  CountedRef<CallableThread> ref = MakeCounted<CallableThread>(std::move(body));
  CallableThread* object = ref.Get();
  object->thread_ = ThreadObject::Create(object, name, stackSize, priority, affinityMask, 0);
  KEEL_CHECK_MSG(object->thread_ != nullptr, "no thread for a callable thread");
  KEEL_CHECK_MSG(object->thread_->ThreadId() != CurrentThreadId(),
                 "a callable thread runs on its creator's thread");
  // The thread's own reference; the thread hands it back once the flag tells it that the
  // set-up is complete.
  object->selfRef_ = ref;
  // Publishes thread_ and selfRef_ to the new thread: the acquire load in ReleaseSelfWhenStarted
  // pairs with this release, so a body that ends before Create returns still finds both set.
  object->started_.exchange(true, std::memory_order_acq_rel);
  return CallableThreadRef(std::move(ref));
}

CallableThread::~CallableThread() { delete thread_; }

uint32 CallableThread::Run() {
  if (body_.IsBound()) body_.Invoke();
  ReleaseSelfWhenStarted();  // may destroy this object
  return 0;
}

void CallableThread::ReleaseSelfWhenStarted() {
  while (!started_.load(std::memory_order_acquire)) SleepSeconds(0.0f);
  KEEL_CHECK_MSG(selfRef_.Get() == this, "a callable thread without its own reference");
  // Moved to a local first, since the release may destroy the object and the member selfRef_ with
  // it.
  CountedRef<CallableThread> self = std::move(selfRef_);
  self.Release();
}

CallableThreadRef& CallableThreadRef::operator=(CallableThreadRef&& other) {
  if (this == &other) return *this;
  const CallableThread* held = ref_.Get();
  KEEL_CHECK_MSG(held == nullptr || held->thread_ == nullptr ||
                     held->thread_->ThreadId() == CurrentThreadId(),
                 "a callable thread's reference is replaced while its thread runs");
  ref_ = std::move(other.ref_);
  return *this;
}

uint32 CallableThreadRef::GetThreadId() const {
  const CallableThread* object = ref_.Get();
  return object != nullptr && object->thread_ != nullptr ? object->thread_->ThreadId()
                                                         : kNoThreadId;
}

bool CallableThreadRef::IsOtherThread() const {
  const CallableThread* object = ref_.Get();
  return object != nullptr && object->thread_ != nullptr &&
         object->thread_->ThreadId() != CurrentThreadId();
}

void CallableThreadRef::StopAndRelease() {
  CallableThread* object = ref_.Get();
  KEEL_CHECK_MSG(object != nullptr && object->thread_ != nullptr,
                 "stopping a callable thread that has no thread");
  KEEL_CHECK_MSG(object->thread_->ThreadId() != CurrentThreadId(),
                 "a callable thread stops itself");
  object->thread_->WaitForCompletion();
  delete object->thread_;
  // Cleared so that the destructor, which may run in the release below, does not delete the thread
  // object a second time.
  object->thread_ = nullptr;
  ref_.Release();
}

}  // namespace keel

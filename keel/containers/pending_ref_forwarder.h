// PendingRefForwarder: a wrapper in front of a target object that holds shared references
// pending for it; before it forwards an operation it tells the target and releases them.
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"

namespace keel {

// The references, the forwarder and its target stay on one thread: the counts are plain.
template <typename T>
class PendingRefForwarder {
 public:
  using Ref = CountedRef<T, RefMode::kSingleThreaded>;

  // The object behind the forwarder.
  class Target {
   public:
    virtual ~Target() = default;
    virtual void PlainOp(void* a, void* b, void* c) = 0;
    // Told before the pending references are released: the forwarder, whether its flag is
    // clear, and the argument of the call that releases them.
    virtual void Notify(const PendingRefForwarder& forwarder, bool flagClear, int64 argument) = 0;
    virtual void OpWithPointer(void* p) = 0;
    virtual void OpWithPointerIntByte(void* p, int32 n, uint8 b) = 0;
    virtual void OpWithInt(int32 n) = 0;
    virtual int32 QueryWithInt(int32 n) = 0;
    virtual int32 Query() = 0;
  };

  explicit PendingRefForwarder(Target* target, uint8 flag = 0) : target_(target), flag_(flag) {}

  void AddPending(Ref ref) { new (pending_) Ref(std::move(ref)); }
  const GrowableArray<Ref>& Pending() const { return pending_; }
  Target* GetTarget() const { return target_; }
  uint8 Flag() const { return flag_; }

  // When references are pending: tells the target (a forwarder without one is a checked
  // error), then releases them all and frees the list's block. Nothing happens otherwise.
  void NotifyAndReleaseSharedRefs(int64 argument) {
    if (pending_.Count() == 0) return;
    KEEL_CHECK_MSG(target_ != nullptr, "pending references without a target to tell");
    target_->Notify(*this, flag_ == 0, argument);
    pending_.Clear(0);
  }

  // Forwarded without the notification.
  void ForwardPlain(void* a, void* b, void* c) { CheckedTarget()->PlainOp(a, b, c); }
  // Notify and release first, then forward with the same arguments.
  void ForwardWithPointer(void* p) {
    NotifyAndReleaseSharedRefs(0);
    CheckedTarget()->OpWithPointer(p);
  }
  void ForwardWithPointerIntByte(void* p, int32 n, uint8 b) {
    NotifyAndReleaseSharedRefs(n);
    CheckedTarget()->OpWithPointerIntByte(p, n, b);
  }
  void ForwardWithInt(int32 n) {
    NotifyAndReleaseSharedRefs(0);
    CheckedTarget()->OpWithInt(n);
  }
  // Notify and release with b, then: when b's low byte is 0 and the target's answer for n is
  // below 1, that answer; otherwise the target's plain answer.
  int32 NotifyThenQuery(int32 n, int64 b) {
    NotifyAndReleaseSharedRefs(b);
    Target* target = CheckedTarget();
    if ((b & 0xff) == 0) {
      const int32 answer = target->QueryWithInt(n);
      if (answer < 1) return answer;
    }
    return target->Query();
  }

 private:
  Target* CheckedTarget() const {
    KEEL_CHECK_MSG(target_ != nullptr, "forwarding to no target");
    return target_;
  }

  GrowableArray<Ref> pending_;
  Target* target_;
  uint8 flag_;
};

}  // namespace keel

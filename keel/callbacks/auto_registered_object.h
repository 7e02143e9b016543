// AutoRegisteredObject: an object that is listed in one process-wide registry for exactly as
// long as it lives, in construction order.
#pragma once

#include "keel/base/interface_root.h"
#include "keel/base/types.h"

namespace keel {

class AutoRegisteredObject : public InterfaceRoot {
 public:
  // Appends the object to the registry; an object that lies inside the registry's own storage
  // is a checked error.
  AutoRegisteredObject();
  // Removes it again, the others keeping their order; an object listed other than once is a
  // checked error.
  ~AutoRegisteredObject() override;
  AutoRegisteredObject(const AutoRegisteredObject&) = delete;
  AutoRegisteredObject& operator=(const AutoRegisteredObject&) = delete;

  // The registered objects now, oldest first. Registration and listing are not locked: they
  // belong to start-up and to the threads that own the objects.
  static int32 RegisteredCount();
  static AutoRegisteredObject* RegisteredAt(int32 index);
};

// The form that serves one object of the caller's.
template <typename T>
class AutoRegisteredObjectFor : public AutoRegisteredObject {
 public:
  explicit AutoRegisteredObjectFor(T* target) : target_(target) {}
  T* Target() const { return target_; }

 private:
  T* target_;
};

}  // namespace keel

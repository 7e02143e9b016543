// InterfaceRoot: the empty polymorphic root of the library's interface classes (allocators
// among them). It holds nothing; it only gives every derived class a virtual destructor.
#pragma once

namespace keel {

class InterfaceRoot {
 public:
  constexpr InterfaceRoot() = default;
  virtual ~InterfaceRoot() = default;

 protected:
  InterfaceRoot(const InterfaceRoot&) = default;
  InterfaceRoot& operator=(const InterfaceRoot&) = default;
};

}  // namespace keel

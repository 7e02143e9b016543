// NamedCallableArray: callables of one signature kept in order under names; a copy of the array
// has each bound callable clone itself, and destroying the array destroys them.
#pragma once

#include "keel/base/name_value.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"

namespace keel {

// A name with the callable registered under it; the callable may be unbound (a name kept
// without a handler).
template <typename Signature>
struct NamedCallable {
  NameValue name;
  BoundFunction<Signature> callable;
};

// The array's copy, assignment and destruction are the element's own: an assignment destroys
// the target's callables before the copies are made, and a destroyed or replaced callable is
// unbound before its storage goes back.
template <typename Signature>
using NamedCallableArray = GrowableArray<NamedCallable<Signature>>;

}  // namespace keel

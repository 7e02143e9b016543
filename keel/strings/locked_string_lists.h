// LockedStringLists: two lists of strings that any thread may add to, copy or take whole,
// each call under one lock.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

class LockedStringLists {
 public:
  void AddToListA(const WideString& text);
  void AddToListB(const WideString& text);
  // out becomes a copy of the list.
  void CopyListA(GrowableArray<WideString>& out) const;
  void CopyListB(GrowableArray<WideString>& out) const;
  // out's old strings go; out then holds list B followed by list A, and both lists are empty.
  void TakeAll(GrowableArray<WideString>& out);
  // Empties both lists and frees their blocks.
  void Clear();

 private:
  mutable Lock lock_;
  GrowableArray<WideString> listA_;
  GrowableArray<WideString> listB_;
};

}  // namespace keel

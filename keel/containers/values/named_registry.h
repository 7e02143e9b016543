// NamedRegistry: objects registered under names found without case, each with a stable
// position in registration order, translating between names and positions.
#pragma once

#include "keel/base/check.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The registry does not own its objects. Positions never move: removing a name keeps its
// object's place (NameAt then answers null for it), and a later registration of the same
// object gets a new position.
template <typename T>
class NamedRegistry {
 public:
  // False, with nothing changed, when the name is taken (or the object is null).
  bool Register(const WideString& name, T* object) {
    if (object == nullptr || byName_.Contains(name)) return false;
    byName_.Add(name, object);
    order_.Add(object);
    return true;
  }
  // False when the name is not registered.
  bool Remove(const WideString& name) { return byName_.Remove(name) == 1; }
  T* Find(const WideString& name) const {
    T* const* found = byName_.Find(name);
    return found != nullptr ? *found : nullptr;
  }
  int32 Count() const { return order_.Count(); }

  // The position of the name's object, or -1 when the name is not registered.
  int32 IndexOfName(const char16* name) const {
    T* object = Find(WideString(name));
    return object != nullptr ? order_.FindIndex(object) : -1;
  }
  // The name of the object at a position; a position outside the registry gives DefaultName(),
  // one whose object is no longer registered gives null.
  const WideString* NameAt(int32 index) const {
    if (index < 0 || index >= order_.Count()) return &DefaultName();
    const T* object = order_[index];
    for (const auto& pair : byName_) {
      if (pair.value == object) return &pair.key;
    }
    return nullptr;
  }
  static const WideString& DefaultName() {
    static const WideString name(u"<absent>");
    return name;
  }

 private:
  HashMap<WideString, T*> byName_;
  GrowableArray<T*> order_;
};

}  // namespace keel

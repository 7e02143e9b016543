#include "keel/platform/process_state_object.h"

namespace keel {

void ProcessStateObject::AddText(const WideString& text) {
  ScopedWriteLock hold(lock_);
  textList_.Add(text);
}

void ProcessStateObject::CopyTextList(GrowableArray<WideString>* out) const {
  ScopedReadLock hold(lock_);
  *out = textList_;
}

ProcessStateObject& GetProcessStateObject() {
  static ProcessStateObject instance;
  return instance;
}

void ProcessStateTextListCopy(GrowableArray<WideString>* out) {
  GetProcessStateObject().CopyTextList(out);
}

}  // namespace keel

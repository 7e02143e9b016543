#include "keel/platform/process_state_object.h"

#include "keel/platform/machine_identity.h"
#include "keel/strings/digest_text.h"

namespace keel {

void ProcessStateObject::AddText(const WideString& text) {
  ScopedWriteLock hold(lock_);
  textList_.Add(text);
}

void ProcessStateObject::CopyTextList(GrowableArray<WideString>* out) const {
  ScopedReadLock hold(lock_);
  *out = textList_;
}

WideString* ProcessStateObject::IdentityText(WideString* out) const {
  UniqueIdText text{};
  MachineIdentityText(&text);
  *out = text.units;
  return out;
}

WideString* ProcessStateObject::HashedIdentityText(WideString* out) const {
  WideString identity;
  IdentityText(&identity);
  if (identity.Len() > 1) {
    Md5HexOfText(out, identity.Chars());
  } else {
    out->Clear();
  }
  return out;
}

ProcessStateObject& GetProcessStateObject() {
  static ProcessStateObject instance;
  return instance;
}

void ProcessStateTextListCopy(GrowableArray<WideString>* out) {
  GetProcessStateObject().CopyTextList(out);
}

}  // namespace keel

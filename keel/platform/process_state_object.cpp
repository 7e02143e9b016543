/*
 * Holds texts shared by the whole process: a list guarded by a reader/writer lock, and path texts
 * that take no lock. The identity texts are not kept here but fetched again at each call.
 * GetProcessStateObject also publishes the instance's address, which lets teardown find it without
 * creating it.
 */
#include "keel/platform/process_state_object.h"

#include <atomic>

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
  // Starts zeroed, so the text is empty if nothing is written into it.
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

namespace {
std::atomic<ProcessStateObject*> g_processStateObject{nullptr};
}  // namespace

ProcessStateObject& GetProcessStateObject() {
  // The language makes this initialisation happen once, even with several threads arriving
  // together.
  static ProcessStateObject instance;
  g_processStateObject.store(&instance, std::memory_order_release);
  return instance;
}

void TeardownProcessStateObject() {
  if (ProcessStateObject* object = g_processStateObject.load(std::memory_order_acquire)) {
    object->ReleaseMembers();
  }
}

void ProcessStateObject::ReleaseMembers() {
  settingsDirectoryPath.Clear(0);
  frameworkDirectoryPath.Clear(0);
  pathRootText.Clear(0);
  configuredSubdirectoryPath.Clear(0);
  // Only the list belongs to the lock, so it is taken after the path texts are cleared.
  ScopedWriteLock hold(lock_);
  textList_.Clear(0);
}

const char16* ProcessStateTextChars() { return GetProcessStateObject().pathRootText.Chars(); }

void ProcessStateTextListCopy(GrowableArray<WideString>* out) {
  GetProcessStateObject().CopyTextList(out);
}

}  // namespace keel

// ProcessStateObject: the process-wide cached path texts and the list of texts kept for the
// process, the list under a reader/writer lock.
#pragma once

#include "keel/base/read_write_lock.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ProcessStateObject {
 public:
  ProcessStateObject() = default;
  ProcessStateObject(const ProcessStateObject&) = delete;
  ProcessStateObject& operator=(const ProcessStateObject&) = delete;

  // Appends a copy of the text to the list (under the exclusive lock).
  void AddText(const WideString& text);
  // A copy of the list, taken under the shared lock.
  void CopyTextList(GrowableArray<WideString>* out) const;

  // The text that names this process's machine and user: the stored machine identity; out is
  // empty when none could be stored. Returns out.
  WideString* IdentityText(WideString* out) const;
  // The MD5 of the identity text as 32 lower-case hexadecimal digits, when the identity text
  // has more than one unit; otherwise out is empty. Returns out.
  WideString* HashedIdentityText(WideString* out) const;
  // Empties the cached texts and the list, their memory released.
  void ReleaseMembers();

  // Cached texts, each filled once by the accessor of its path; they are set up on the main
  // thread during start and take no lock.
  WideString settingsDirectoryPath;
  WideString frameworkDirectoryPath;
  WideString pathRootText;
  WideString configuredSubdirectoryPath;

 private:
  GrowableArray<WideString> textList_;
  mutable ReadWriteLock lock_;
};

// The one instance, made on first use.
ProcessStateObject& GetProcessStateObject();
// At the end of the process: the instance's texts and list give back their memory, when the
// instance was ever made (it is not made for this). The texts fill again on their next use.
void TeardownProcessStateObject();

// The characters of the instance's path root text; the shared empty text while it is empty.
const char16* ProcessStateTextChars();

// The process's text list, copied under the shared lock.
void ProcessStateTextListCopy(GrowableArray<WideString>* out);

}  // namespace keel

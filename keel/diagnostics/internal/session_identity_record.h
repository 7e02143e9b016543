// SessionIdentityRecord: the session identity as one object read from a given command line,
// so tests can read one of their own; the process keeps one behind session_identity.h.
#pragma once

#include "keel/base/unique_id.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct SessionIdentityRecord {
  UniqueId instanceId;
  UniqueId sessionId;
  WideString sessionName;
  WideString sessionOwner;
  uint8 isStandaloneSession = 1;

  // What InitSessionIdentity does, on this record and the given command line.
  void Read(const char16* commandLine);
};

}  // namespace keel

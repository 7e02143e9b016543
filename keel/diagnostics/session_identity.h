// The identity of this run as the command line gives it: the instance and session ids, the
// session's name and owner, and whether the run stands alone (no session id was given).
#pragma once

#include "keel/base/unique_id.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Reads -InstanceId=, -SessionId=, -SessionName= and -SessionOwner= from the command line
// (ids are 32 hexadecimal digits; one that does not parse is a warning on InitLog and is
// ignored). Without an instance id the run gets a new random one; without an owner the owner
// is the user the process runs as. Call after the command line is set.
void InitSessionIdentity();

// All zero until InitSessionIdentity has run; the session id stays zero unless one is given.
const UniqueId& InstanceId();
const UniqueId& SessionId();
const WideString& SessionName();
const WideString& SessionOwner();
// True unless a session id was given and parsed.
bool IsStandaloneSession();

}  // namespace keel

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
// The end of a run of the process: the identity goes back to what it was before
// InitSessionIdentity, so that the next run reads its own command line afresh (a run that
// gives no instance id gets a new one, no session id means a standalone run).
void EndSessionIdentity();

// All zero until InitSessionIdentity has run; the session id stays zero unless one is given.
const UniqueId& InstanceId();
const UniqueId& SessionId();
const WideString& SessionName();
const WideString& SessionOwner();
// True unless a session id was given and parsed.
bool IsStandaloneSession();
// Whether id is this run's instance id.
bool IsInstanceId(const UniqueId& id);
// Replace the session's name or owner, as the host does at start-up (on one thread, like
// InitSessionIdentity); the kept text's block fits it exactly.
void SetSessionName(const WideString& name);
void SetSessionOwner(const WideString& owner);

// Further names the owner of this session is known by (also met as the identity name list),
// compared without case. Adding a listed name does nothing; removing answers 0 or 1. Any
// thread may use them.
void AddAcceptedOwnerName(const WideString& name);
int32 RemoveAcceptedOwnerName(const WideString& name);
void ClearAcceptedOwnerNames();
// Whether name is the user the process runs as (case ignored), the session owner (exactly) or
// one of the accepted owner names.
bool IsAcceptedOwnerName(const WideString& name);

}  // namespace keel

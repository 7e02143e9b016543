/*
 * Holds the process's identity: an instance id, a session id, a session name and an owner, along
 * with a list of further accepted owner names. InitSessionIdentity saves the current record and
 * then reads the command line over it, and EndSessionIdentity puts the saved one back. The
 * accessors and setters work on that one record. The accepted names live apart from it under their
 * own lock, so ending the identity does not clear them.
 */
#include "keel/diagnostics/session_identity.h"

#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/internal/session_identity_record.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/system_information.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_array.h"

namespace keel {
namespace {

constexpr const char16* kInstanceIdValue = u"InstanceId";
constexpr const char16* kSessionIdValue = u"SessionId";
constexpr const char16* kSessionNameValue = u"SessionName";
constexpr const char16* kSessionOwnerValue = u"SessionOwner";
constexpr const char16* kBadIdWarning =
    u"-%s=%s is not an identifier of 32 hexadecimal digits and is ignored.";

SessionIdentityRecord& ProcessIdentity() {
  static SessionIdentityRecord record;
  return record;
}

// The identity as it was before InitSessionIdentity read the command line.
SessionIdentityRecord& IdentityBeforeRun() {
  static SessionIdentityRecord record;
  return record;
}

// The lock guards names; every function that touches the list holds it while doing so.
struct AcceptedOwnerNames {
  Lock lock;
  StringArray names;
};

AcceptedOwnerNames& OwnerNames() {
  static AcceptedOwnerNames names;
  return names;
}

}  // namespace

void SessionIdentityRecord::Read(const char16* commandLine) {
  // A value can be as long as the command line itself.
  char16 value[kCommandLineUnits];
  if (CommandLineSwitchValue(commandLine, kInstanceIdValue, value, kCommandLineUnits) &&
      !ParseUniqueIdText(value, &instanceId)) {
    KEEL_LOG(InitLog, kLogLevelWarning, kBadIdWarning, kInstanceIdValue, value);
  }
  // A valid id already in the record stays, so a random one is made only when neither the record
  // nor the switch supplied one.
  if (!instanceId.IsValid()) CreateRandomUniqueId(&instanceId);
  if (CommandLineSwitchValue(commandLine, kSessionIdValue, value, kCommandLineUnits)) {
    if (ParseUniqueIdText(value, &sessionId)) {
      // Only a well-formed session id ends the standalone state; a malformed one just logs the
      // warning.
      isStandaloneSession = 0;
    } else {
      KEEL_LOG(InitLog, kLogLevelWarning, kBadIdWarning, kSessionIdValue, value);
    }
  }
  if (CommandLineSwitchValue(commandLine, kSessionNameValue, value, kCommandLineUnits)) {
    sessionName = value;
  }
  if (CommandLineSwitchValue(commandLine, kSessionOwnerValue, value, kCommandLineUnits)) {
    sessionOwner = value;
  } else {
    // Without the switch the owner is the current user, even if the record already held another
    // name.
    const WideString user = CurrentUserName();
    if (!WideString::Equals(user, sessionOwner, false)) sessionOwner = user;
  }
}

void InitSessionIdentity() {
  // The copy has to come first, because Read changes the record in place. Calls need to be paired
  // with EndSessionIdentity: a second call in a row would save the identity already read, and the
  // earlier one would be lost.
  IdentityBeforeRun() = ProcessIdentity();
  ProcessIdentity().Read(CommandLineGet());
}

void EndSessionIdentity() { ProcessIdentity() = IdentityBeforeRun(); }

// The accessors return references into the process record, so a later setter or EndSessionIdentity
// changes what a holder of one sees.
const UniqueId& InstanceId() { return ProcessIdentity().instanceId; }
const UniqueId& SessionId() { return ProcessIdentity().sessionId; }
const WideString& SessionName() { return ProcessIdentity().sessionName; }
const WideString& SessionOwner() { return ProcessIdentity().sessionOwner; }
bool IsStandaloneSession() { return ProcessIdentity().isStandaloneSession != 0; }
bool IsInstanceId(const UniqueId& id) { return id == ProcessIdentity().instanceId; }

namespace {

void SetIdentityText(WideString& kept, const WideString& text) {
  // SetSessionName(SessionName()) passes the record's own string, which needs no copy.
  if (&kept == &text) return;
  kept = text;
  kept.Shrink();
}

}  // namespace

void SetSessionName(const WideString& name) { SetIdentityText(ProcessIdentity().sessionName, name); }
void SetSessionOwner(const WideString& owner) {
  SetIdentityText(ProcessIdentity().sessionOwner, owner);
}

void AddAcceptedOwnerName(const WideString& name) {
  AcceptedOwnerNames& owners = OwnerNames();
  ScopedLock hold(owners.lock);
  StringArrayAddUniqueNoCase(owners.names, name);
}

int32 RemoveAcceptedOwnerName(const WideString& name) {
  AcceptedOwnerNames& owners = OwnerNames();
  ScopedLock hold(owners.lock);
  return StringArrayRemoveNoCase(owners.names, &name);
}

void ClearAcceptedOwnerNames() {
  AcceptedOwnerNames& owners = OwnerNames();
  ScopedLock hold(owners.lock);
  owners.names.Clear();
}

// The current user and the session owner are accepted without being in the list, so clearing it
// does not shut them out. The lock is taken only for the list, after both of these checks have
// failed.
bool IsAcceptedOwnerName(const WideString& name) {
  if (StringCompareNoCase(CurrentUserName().Chars(), name.Chars()) == 0) return true;
  if (WideString::Equals(name, SessionOwner(), false)) return true;
  AcceptedOwnerNames& owners = OwnerNames();
  ScopedLock hold(owners.lock);
  return StringArrayContainsNoCase(owners.names, name);
}

}  // namespace keel

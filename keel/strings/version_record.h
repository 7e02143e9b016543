// VersionNumber and VersionRecord: a program version with its change number and branch name,
// its text form and its serial forms.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

class SerialStream;
class SerialNode;

struct VersionNumber {
  uint16 major = 0;
  uint16 minor = 0;
  uint16 patch = 0;
  uint32 changeNumber = 0;
};

struct VersionRecord {
  VersionRecord() = default;
  VersionRecord(uint16 major, uint16 minor, uint16 patch, uint32 changeNumber,
                const WideString& branch)
      : version{major, minor, patch, changeNumber}, branchName(branch) {}

  VersionNumber version;
  WideString branchName;
};

// "major.minor.patch-changeNumber+branch", e.g. "5.1.2-4711+main"; the branch may be empty.
WideString VersionRecordToText(const VersionRecord& record);
// Reads that form; false, with *out unchanged, for any other text or a number too large for
// its field.
bool VersionRecordFromText(const char16* text, VersionRecord* out);

// On a binary structured stream a record of the fields Major, Minor, Patch (16-bit),
// Changelist (32-bit) and Branch (a string); on a text-format stream one string in the text
// form above (a text that does not read fails the stream and keeps the record).
void VersionRecordSerializeStructured(SerialNode node, VersionRecord& record);
// The structured form over a plain stream, through a structured view made for the call.
void VersionRecordSerialize(SerialStream& stream, VersionRecord& record);

}  // namespace keel

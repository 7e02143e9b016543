// What build this is: the version records, the build's name, text, version text and
// configuration, the accumulated argument text, and the build's lines in the start-up log.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct BuildVersionRecord {
  uint16 major;
  uint16 minor;
  uint16 patch;
  // Bit 31 is set for an official build.
  uint32 changeNumber;
  WideString branchName;
};

inline constexpr uint32 kOfficialBuildBit = 0x80000000u;

// Fills two consecutive records: the build's change (patch 1) and the change it is
// compatible with (patch 1 for an official build, else 0). Returns records.
BuildVersionRecord* GetBuildVersionRecords(BuildVersionRecord* records);

// The branch the build was made from, and the build type; empty when unknown.
WideString& GetBuildName(WideString& out);
WideString& GetBuildText(WideString& out);
// "keel-<major>.<minor>-<branch>-<change>".
const char16* GetBuildVersionText();
// The build-information library's yes-or-no query, its arguments passed on unchanged (any
// non-zero answer is yes). Without such a library, as in this build, the answer is whether the
// build is an official one.
bool QueryBuildLibraryFlag(uint64 a, uint64 b, uint64 c, uint64 d);

// 2 while the configuration flag is set, else 3.
uint8 GetBuildConfiguration();
void SetBuildConfigurationFlag(uint8 value);
// The name of configurations 1 to 5, "Unknown" for any other.
const char16* BuildConfigurationText(uint8 configuration);

// "Keel runtime".
WideString& GetFixedIdentificationText(WideString& out);

// A text that start-up code extends with arguments: "keel-arguments" and, each after a
// space, the texts appended. Appends carry no lock: they are for start-up code.
WideString& GetAccumulatedArguments();
// Appends a space unless text begins with one, then text. A null text is a checked error.
void AppendAccumulatedArgument(const char16* text);

// Logs the build and the machine on InitLog at level 5, one line each while the channel
// passes them, then flushes the main log. The command line must be set.
void LogStartupBuildInformation();

}  // namespace keel

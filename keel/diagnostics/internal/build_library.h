// The answers the build-information source gives for this build (generated at build time from
// git, the build type and the date), and a way for tests to give answers of their own.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct BuildLibraryAnswers {
  uint16 majorVersion;
  uint16 minorVersion;
  bool officialBuild;
  const char16* buildVersionText;
  uint32 changeNumber;            // commits on the branch (git rev-list --count HEAD), else 0
  uint32 compatibleChangeNumber;  // the change the build is compatible with
  const char16* buildText;        // the build type
  const char16* branchName;       // the git branch, else "unknown"
  const char8* buildDate;         // "Mmm dd yyyy"
  const char8* buildTime;         // "hh:mm:ss"
  // The boolean query of a build-information library, its four arguments passed on as they
  // come. Null: this build has no such library, and the query answers the official flag,
  // the one yes-or-no fact the build knows about itself.
  int32 (*flagQuery)(uint64 a, uint64 b, uint64 c, uint64 d);
};

// The generated answers.
const BuildLibraryAnswers& GeneratedBuildLibraryAnswers();
// The answers in use: the generated ones unless a test put others in place.
const BuildLibraryAnswers& CurrentBuildLibraryAnswers();
// Null puts the generated answers back. Returns the previous override (null for none).
const BuildLibraryAnswers* SetBuildLibraryAnswersForTesting(const BuildLibraryAnswers* answers);

}  // namespace keel

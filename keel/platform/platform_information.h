// The facts about this machine and run that the crash-information report records: three
// flags, three numbers, texts A to I, the kernel's name and release, the version text, the
// memory statistics record, the run's clock and the identity of the process.
#pragma once

#include "keel/base/types.h"
#include "keel/base/unique_id.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Fifteen 64-bit memory figures in one record: 0 to 7 the machine's memory constants (physical
// bytes, two reserved words, page bytes, a reserved word, pool page bytes, allocation
// granularity, physical GiB), 8 physical bytes used by the process, 9 their peak, 10 virtual
// bytes used, 11 their peak, 12 physical bytes available, 13 virtual bytes available, 14 zero.
struct PlatformMemoryStatistics {
  int64 values[15];
};
static_assert(sizeof(PlatformMemoryStatistics) == 120);

// Flag A: the process runs as a 64-bit program. Flag B: a debugger is attached (asked at the
// call). Flag C: standard input is a terminal.
uint8 PlatformFlagA();
uint8 PlatformFlagB();
uint8 PlatformFlagC();

// The process id; the number of processors; the physical memory in MiB (cut to int32).
uint32 PlatformNumber();
int32 PlatformNumberB();
int32 PlatformNumberC();
// Whether a process of that id exists now (one of another user's included); 0 and ids past
// the largest a process can have name none.
bool ProcessExists(uint32 processNumber);

// Text A: the executable's path with form 1 (the form the loader lists it in), its file name
// alone otherwise. B: the user's name.
// E: the machine's architecture. F: the processor's brand. G: the computer's name.
// H: the operating system's description (with form 1 the kernel release is appended).
// I: the language of the environment ($LC_ALL, $LC_MESSAGES or $LANG), else "C".
WideString PlatformTextA(int32 form);
WideString PlatformTextB();
WideString PlatformTextE();
WideString PlatformTextF();
WideString PlatformTextG();
WideString PlatformTextH(int32 form);
WideString PlatformTextI();
// The two-text query: the kernel's name and its release.
void PlatformTextPair(WideString* first, WideString* second);
// The fragment PlatformTextH's reports leave out ("GNU/Linux", with the space before it).
inline constexpr const char16* kPlatformTextHRemoved = u" GNU/Linux";

// The kernel's version as "<major>.<minor>.<patch>" (form 4; form 0 the release as it stands).
WideString PlatformVersionText(int32 form);
// The memory figures of this moment.
void QueryPlatformMemoryStatistics(PlatformMemoryStatistics* out);
// What a platform without memory figures answers: a warning on MemoryLog, the memory constants
// (words 0 to 7) and zeros for the rest. Returns out.
PlatformMemoryStatistics* DefaultMemoryStats(PlatformMemoryStatistics* out);
// The one 32-bit memory constant: the physical memory in GiB.
int32 PlatformConstantInt();
// A small platform figure the reports record: the number of the kernel's major version.
uint8 PlatformByte();

// Seconds of the performance counter since the process started (StartTimeSeconds),
// truncated toward zero.
int32 PlatformSecondsSinceStart();

// The identity of this process's machine and user (the stored machine identity), as the
// reports give it; the invalid id when none could be stored.
UniqueId PlatformProcessIdentity();

}  // namespace keel

/*
 * Collects facts about the machine, the kernel and this process from system calls, /proc, the
 * environment and the base helpers, and returns them as plain integers, texts or a fixed record.
 * Nothing is cached here: the functions that need the kernel release ask KernelNameAndRelease at
 * each call and parse or copy what it gives. Both memory queries write words 0 to 7 through
 * CopyMemoryConstants, so the two records share one layout and differ only from word 8 on.
 */
#include "keel/platform/platform_information.h"

#include <errno.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "keel/base/debugger.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/base/text_conversion.h"
#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/platform/machine_identity.h"
#include "keel/platform/system_information.h"

namespace keel {
namespace {

// Reads at most 1023 bytes of a text that must not be null. UTF-8 never gives more UTF-16 units
// than it has bytes, so the units fit the array; the distance the cursor moved is the length, and
// no terminator is needed.
WideString FromUtf8(const char* text) {
  char16 units[1024];
  char16* cursor = units;
  const int32 length = static_cast<int32>(strnlen(text, 1023));
  Utf8ToUtf16(&cursor, 1023, reinterpret_cast<const uint8*>(text), length);
  return WideString(units, static_cast<int32>(cursor - units));
}

WideString ExecutablePath() {
  char path[4096];
  // readlink writes no terminator, so one byte of the buffer is held back for the zero set below.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return WideString();
  path[length] = 0;
  return FromUtf8(path);
}

// Words 0 to 7 of the statistics: the memory constants in record order.
constexpr int32 kMemoryConstantWords = 8;

// The order of this list is the record's layout: moving an entry changes the meaning of a stored
// word. Words from 8 on are left for the caller to fill.
void CopyMemoryConstants(const PlatformMemoryConstants& c, PlatformMemoryStatistics* out) {
  const uint64 words[kMemoryConstantWords] = {c.physicalBytes, c.reserved0,     c.pageBytes,
                                              c.reserved1,     c.poolPageBytes, c.allocationGranularity,
                                              c.addressLimitBytes, c.physicalGB};
  for (int32 i = 0; i < kMemoryConstantWords; ++i) out->values[i] = static_cast<int64>(words[i]);
}

}  // namespace

uint8 PlatformFlagA() { return sizeof(void*) == 8 ? 1 : 0; }
uint8 PlatformFlagB() { return IsDebuggerPresent() ? 1 : 0; }
uint8 PlatformFlagC() { return isatty(STDIN_FILENO) == 1 ? 1 : 0; }

uint32 PlatformNumber() { return static_cast<uint32>(getpid()); }

bool ProcessExists(uint32 processNumber) {
  // kill takes 0 and negative numbers for process groups.
  if (processNumber == 0 || processNumber > 0x7fffffffu) return false;
  // Signal 0 delivers nothing and only runs the checks. EPERM means the process was found but may
  // not be signalled by this user, so it still counts as existing.
  return kill(static_cast<pid_t>(processNumber), 0) == 0 || errno == EPERM;
}
int32 PlatformNumberB() { return ProcessorCount(); }
int32 PlatformNumberC() {
  // Bytes shifted by 20 are MiB: 17179869184 bytes (16 GiB) give 16384.
  const uint64 mebibytes = PhysicalMemoryBytes() >> 20;
  return mebibytes > 0x7fffffff ? 0x7fffffff : static_cast<int32>(mebibytes);
}

WideString PlatformTextA(int32 form) {
  WideString path = ExecutablePath();
  if (form == 1) return path;
  const char16* chars = path.Chars();
  int32 slash = -1;
  // Runs to the end so that the last slash wins: in "/opt/app/run" it is at 8, and dropping 9
  // units leaves "run". Without a slash the whole path is returned.
  for (int32 i = 0; i < path.Len(); ++i) {
    if (chars[i] == u'/') slash = i;
  }
  return slash >= 0 ? path.DropFirst(slash + 1) : path;
}

WideString PlatformTextB() { return CurrentUserName(); }
WideString PlatformTextE() { return MachineArchitecture(); }
WideString PlatformTextF() { return ProcessorBrandText(); }
WideString PlatformTextG() { return ComputerName(); }

WideString PlatformTextH(int32 form) {
  WideString text = OperatingSystemDescription();
  if (form == 1) {
    WideString name;
    WideString release;
    KernelNameAndRelease(&name, &release);
    if (!release.IsEmpty()) {
      text.AppendChar(u' ');
      text.AppendUnits(release.Chars(), release.Len());
    }
  }
  return text;
}

WideString PlatformTextI() {
  // The order is the precedence of the locale variables, and an empty one counts as unset. The
  // value is returned whole, so "en_US.UTF-8" keeps its encoding suffix.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && value[0] != 0) return FromUtf8(value);
  }
  return WideString(u"C");
}

void PlatformTextPair(WideString* first, WideString* second) { KernelNameAndRelease(first, second); }

WideString PlatformVersionText(int32 form) {
  WideString name;
  WideString release;
  KernelNameAndRelease(&name, &release);
  if (form != 4) return release;
  // The leading "<digits>.<digits>.<digits>" of the release; missing parts are 0.
  int32 parts[3] = {0, 0, 0};
  int32 part = 0;
  // "6.8.0-45-generic" stops at the dash and gives 6.8.0; "6.10" gives 6.10.0.
  for (const char16* c = release.Chars(); *c != 0 && part < 3; ++c) {
    if (*c >= u'0' && *c <= u'9') {
      // The largest value that still takes a digit is 99999999, so a part ends at 999999999 at
      // most and fits int32; further digits are dropped.
      if (parts[part] < 100000000) parts[part] = parts[part] * 10 + (*c - u'0');
    } else if (*c == u'.') {
      ++part;
    } else {
      break;
    }
  }
  WideString text;
  text.AppendInt(parts[0]).AppendChar(u'.');
  text.AppendInt(parts[1]).AppendChar(u'.');
  text.AppendInt(parts[2]);
  return text;
}

void QueryPlatformMemoryStatistics(PlatformMemoryStatistics* out) {
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  // Listed in the order of words 8 to 14.
  const uint64 usage[7] = {figures.physicalUsed,      figures.physicalPeak,
                           figures.virtualUsed,       figures.virtualPeak,
                           figures.physicalAvailable, figures.virtualAvailable, 0};
  CopyMemoryConstants(figures.constants, out);
  for (int32 i = 0; i < 7; ++i) out->values[kMemoryConstantWords + i] = static_cast<int64>(usage[i]);
}

PlatformMemoryStatistics* DefaultMemoryStats(PlatformMemoryStatistics* out) {
  KEEL_LOG(MemoryLog, kLogLevelWarning,
           u"This platform has no memory figures: only its memory constants are known.");
  CopyMemoryConstants(*GetPlatformMemoryConstants(), out);
  for (int32 i = kMemoryConstantWords; i < 15; ++i) out->values[i] = 0;
  return out;
}

int32 PlatformConstantInt() { return static_cast<int32>(GetPlatformMemoryConstants()->physicalGB); }

uint8 PlatformByte() {
  WideString name;
  WideString release;
  KernelNameAndRelease(&name, &release);
  int32 major = 0;
  // Stopping once the number passes 255 keeps it at 2559 or less, so it cannot overflow before the
  // cut to a byte. "6.8.0" gives 6, and a release that starts with no digit gives 0.
  for (const char16* c = release.Chars(); *c >= u'0' && *c <= u'9' && major < 256; ++c) {
    major = major * 10 + (*c - u'0');
  }
  return major > 255 ? 255 : static_cast<uint8>(major);
}

int32 PlatformSecondsSinceStart() {
  const double seconds = CyclesToSeconds(ReadPerformanceCounter()) - StartTimeSeconds;
  // Written as a negated test so that a NaN gives 0 too, like a time before the start.
  if (!(seconds > 0)) return 0;
  // Converting a double outside the range of int32 is undefined, so the limit is tested before the
  // cast.
  return seconds >= 2147483647.0 ? 2147483647 : static_cast<int32>(seconds);
}

UniqueId PlatformProcessIdentity() {
  UniqueId id;
  GetStoredMachineIdentity(&id);
  return id;
}

}  // namespace keel

/*
 * Answers questions about the build from one set of answers, which CurrentBuildLibraryAnswers
 * picks anew on each call: the one a test has installed, or else the generated one. The record,
 * name, text and flag functions go through it, so a swap reaches them all at once. The
 * configuration comes from a separate process-wide flag, and the accumulated arguments live in one
 * shared string. LogStartupBuildInformation draws on these and on the platform queries to write
 * the start-up lines.
 */
#include "keel/diagnostics/build_information.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/internal/build_library.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/platform/system_information.h"

namespace keel {
namespace {

// Null selects the generated answers. The pointer is borrowed, so what it points to must outlive
// its time here.
std::atomic<const BuildLibraryAnswers*> g_testAnswers{nullptr};
std::atomic<uint8> g_buildConfigurationFlag{0};

constexpr const char16* kIdentificationText = u"Keel runtime";
constexpr const char16* kAccumulatedArgumentsStart = u"keel-arguments";
// Indexed by configuration number; entry 0 also serves numbers out of range.
constexpr const char16* kConfigurationTexts[] = {u"Unknown", u"Debug",   u"Checked",
                                                 u"Release", u"Profile", u"Final"};

// The compiler's version as one decimal number: two digits each for the major and the minor
// version, then the patch level.
#if defined(__clang__)
constexpr const char8* kCompilerName = "clang";
constexpr int32 kCompilerFullVersion =
    __clang_major__ * 10000 + __clang_minor__ * 100 + __clang_patchlevel__;
#else
constexpr const char8* kCompilerName = "gcc";
constexpr int32 kCompilerFullVersion =
    __GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__;
#endif

// A null or empty text of the build library becomes the empty string.
WideString& CopyText(WideString& out, const char16* text) {
  // Both branches overwrite out, so a reused string keeps nothing of its former text.
  if (text != nullptr && text[0] != 0) {
    out = text;
  } else {
    out.Clear();
  }
  return out;
}

// The two records differ in change number and patch; the rest comes from the same answers. The
// official mark is or-ed in: change 100 of an official build becomes 0x80000064. Change numbers
// must stay below bit 31, or they would read as official.
void FillRecord(BuildVersionRecord& record, uint32 changeNumber, uint16 patch) {
  const BuildLibraryAnswers& answers = CurrentBuildLibraryAnswers();
  CopyText(record.branchName, answers.branchName);
  record.changeNumber = changeNumber | (answers.officialBuild ? kOfficialBuildBit : 0u);
  record.major = answers.majorVersion;
  record.minor = answers.minorVersion;
  record.patch = patch;
}

}  // namespace

const BuildLibraryAnswers& CurrentBuildLibraryAnswers() {
  // The acquire pairs with the exchange in the setter, so a thread that sees the new pointer also
  // sees the answers written before it was installed.
  const BuildLibraryAnswers* answers = g_testAnswers.load(std::memory_order_acquire);
  return answers != nullptr ? *answers : GeneratedBuildLibraryAnswers();
}

// Returns the answers installed before, null if there were none, so a caller can put them back.
const BuildLibraryAnswers* SetBuildLibraryAnswersForTesting(const BuildLibraryAnswers* answers) {
  return g_testAnswers.exchange(answers, std::memory_order_acq_rel);
}

// The caller provides two constructed records, since the branch names are assigned into existing
// strings.
BuildVersionRecord* GetBuildVersionRecords(BuildVersionRecord* records) {
  FillRecord(records[0], CurrentBuildLibraryAnswers().changeNumber, 1);
  const BuildLibraryAnswers& answers = CurrentBuildLibraryAnswers();
  FillRecord(records[1], answers.compatibleChangeNumber, answers.officialBuild ? 1 : 0);
  return records;
}

WideString& GetBuildName(WideString& out) {
  return CopyText(out, CurrentBuildLibraryAnswers().branchName);
}

WideString& GetBuildText(WideString& out) {
  return CopyText(out, CurrentBuildLibraryAnswers().buildText);
}

const char16* GetBuildVersionText() { return CurrentBuildLibraryAnswers().buildVersionText; }

bool QueryBuildLibraryFlag(uint64 a, uint64 b, uint64 c, uint64 d) {
  const BuildLibraryAnswers& answers = CurrentBuildLibraryAnswers();
  if (answers.flagQuery == nullptr) return answers.officialBuild;
  return answers.flagQuery(a, b, c, d) != 0;
}

// A cleared flag, the starting state, gives 3, which BuildConfigurationText turns into "Release";
// any non-zero value gives 2, "Checked".
uint8 GetBuildConfiguration() {
  return g_buildConfigurationFlag.load(std::memory_order_relaxed) != 0 ? 2 : 3;
}

void SetBuildConfigurationFlag(uint8 value) {
  g_buildConfigurationFlag.store(value, std::memory_order_relaxed);
}

const char16* BuildConfigurationText(uint8 configuration) {
  return configuration >= 1 && configuration <= 5 ? kConfigurationTexts[configuration]
                                                  : kConfigurationTexts[0];
}

WideString& GetFixedIdentificationText(WideString& out) {
  out = kIdentificationText;
  return out;
}

// Created on the first call and the same object ever after, so a change made through the reference
// is seen by later callers.
WideString& GetAccumulatedArguments() {
  static WideString arguments(kAccumulatedArgumentsStart);
  return arguments;
}

void AppendAccumulatedArgument(const char16* text) {
  KEEL_CHECK_MSG(text != nullptr, "no text to append to the accumulated arguments");
  WideString& arguments = GetAccumulatedArguments();
  // Appending "-a" and then " -b" gives "keel-arguments -a -b". An empty text starts with its
  // terminator, not a space, so it adds a lone space.
  if (text[0] != u' ') arguments.AppendChar(u' ');
  arguments.AppendUnits(text, static_cast<int32>(std::char_traits<char16>::length(text)));
}

void LogStartupBuildInformation() {
  KEEL_LOG(InitLog, kLogLevelLog, u"Build: %s", GetBuildVersionText());
  KEEL_LOG(InitLog, kLogLevelLog, u"Operating system: %s", OperatingSystemDescription().Chars());
  KEEL_LOG(InitLog, kLogLevelLog, u"Architecture: %s", MachineArchitecture().Chars());
  KEEL_LOG(InitLog, kLogLevelLog, u"Processors: %d", ProcessorCount());
  // The level is tested here as well, so the kernel query is not made for a line that would be
  // dropped.
  if (InitLog.level >= kLogLevelLog) {
    WideString kernel;
    WideString release;
    KernelNameAndRelease(&kernel, &release);
    KEEL_LOG(InitLog, kLogLevelLog, u"Kernel: %s %s; processor: %s; computer: %s", kernel.Chars(),
             release.Chars(), ProcessorBrandText().Chars(), ComputerName().Chars());
  }
  KEEL_LOG(InitLog, kLogLevelLog, u"Built: %hs %hs", CurrentBuildLibraryAnswers().buildDate,
           CurrentBuildLibraryAnswers().buildTime);
  if (InitLog.level >= kLogLevelLog) {
    // The number is cut up as text: 120304 has "12", "03" and "04" as its parts and is logged as
    // 12.03.04, leading zeros kept. The cut relies on a major version of two digits.
    WideString version;
    version.AppendFormatted(u"%d", kCompilerFullVersion);
    KEEL_LOG(InitLog, kLogLevelLog, u"Compiler: %hs %s.%s.%s, C++ %lld", kCompilerName,
             version.Left(2).Chars(), version.Mid(2, 2).Chars(), version.DropFirst(4).Chars(),
             static_cast<long long>(__cplusplus));
  }
  KEEL_LOG(InitLog, kLogLevelLog, u"Configuration: %s",
           BuildConfigurationText(GetBuildConfiguration()));
  if (InitLog.level >= kLogLevelLog) {
    WideString name;
    KEEL_LOG(InitLog, kLogLevelLog, u"Build name: %s", GetBuildName(name).Chars());
  }
  // This is the text as last set; anything added by CommandLineAppend is not in it.
  KEEL_LOG(InitLog, kLogLevelLog, u"%sCommand line: %s", u"", CommandLineGetLastSet());
  KEEL_LOG(InitLog, kLogLevelLog, u"User: %s", CurrentUserName().Chars());
  KEEL_LOG(InitLog, kLogLevelLog, u"Physical memory: %llu bytes", static_cast<unsigned long long>(PhysicalMemoryBytes()));
  KEEL_LOG(InitLog, kLogLevelLog, u"Framework distribution: %d",
           IsFrameworkDistribution() ? 1 : 0);
  // Outside every level test, so the log is flushed even when the channel let no line through.
  GetMainLogOutput().Flush();
}

}  // namespace keel

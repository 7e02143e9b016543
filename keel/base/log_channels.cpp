#include "keel/base/log_channels.h"

namespace keel {

// Built by start-up initialisers: each registers with the log channel registry, which gives it
// its configured level. Until its initialiser has run a channel is at level 0 and passes
// nothing; fatal sites do not ask the channel, so a fatal report is never lost that way.
LogChannel MemoryLog(u"Memory", 5, 7);
LogChannel GeneralLog(u"General", 5, 7);
LogChannel AllocationTrackingLog(u"AllocationTracking", 5, 7);
LogChannel LogSystemChannel(u"LogSystem", 5, 7);
LogChannel LockFreeLog(u"LockFree", 5, 7);
LogChannel SystemLog(u"System", 5, 7);
LogChannel MemoryStreamLog(u"MemoryStream", 5, 7);
LogChannel AssertionLog(u"Assertion", 5, 7);
LogChannel InitLog(u"Init", 5, 7);
LogChannel ConsoleVariableLog(u"Console", 5, 7);
LogChannel ConsoleCommandLog(u"ConsoleCommand", 5, 7);
LogChannel OtherLog01(u"ModeFlags", 5, 7);
LogChannel OtherLog03(u"DynamicValue", 5, 7);
LogChannel FileLog(u"File", 5, 7);
LogChannel FileCallLog(u"FileCall", 5, 7);
LogChannel FileBudgetLog(u"FileBudget", 5, 7);
LogChannel TaskSchedulerLog(u"TaskScheduler", 5, 7);
LogChannel ConfigLog(u"Config", 5, 7);
LogChannel MathLog(u"Math", 5, 7);
LogChannel MathDiagnosticsLog(u"MathDiagnostics", 5, 7);
LogChannel NamedColorLog(u"NamedColor", 5, 7);
LogChannel SelfTestLog(u"SelfTest", 3, 7);
LogChannel ContainerIoLog(u"ContainerIo", 5, 7);
LogChannel CompressionLog(u"Compression", 5, 7);
LogChannel BlockCacheLog(u"BlockCache", 5, 7);
LogChannel LocalizationLog(u"Localization", 5, 7);
LogChannel LocalizationLoadLog(u"LocalizationLoad", 3, 7);
LogChannel FormatPatternLogChannel(u"FormatPattern", 5, 7);
LogChannel LocalizationResourceLog(u"LocalizationResource", 5, 7);
LogChannel LocalizationStreamLog(u"LocalizationStream", 5, 7);
LogChannel CrashInfoLog(u"CrashInfo", 5, 7);
LogChannel OtherLog02(u"Core", 5, 7);

}  // namespace keel

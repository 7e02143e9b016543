#include "keel/base/log_channels.h"

namespace keel {

// Built by start-up initialisers: each registers with the log channel registry, which gives it
// its configured level. Until its initialiser has run a channel is at level 0 and passes
// nothing; fatal sites do not ask the channel, so a fatal report is never lost that way.
LogChannel StringConversionLog(u"StringConversion", 5, 7);
LogChannel NamedStringMapLog(u"NamedStringMap", 4, 7);
LogChannel PlatformLog(u"Platform", 5, 7);
LogChannel SettingsLog(u"Settings", 5, 7);
LogChannel FileOpenTrackingLog(u"FileOpenTracking", 4, 7);
LogChannel UnsupportedOperationLog(u"UnsupportedOperation", 5, 7);
LogChannel TextImportLog(u"TextImport", 5, 7);
LogChannel MathUtilityLog(u"MathUtility", 5, 7);
LogChannel DiagnosticsLog(u"Diagnostics", 5, 7);
// Free slots: no component logs on them yet. One that needs a channel of its own takes one
// and keeps its identifier. Slots 01 and 02 are ModeFlags and Core; slots 03 to 05 went to
// NamedColorLog, FormatPatternLogChannel and LogSystemChannel, whose records keep the names
// their users know them by.
LogChannel OtherLog06(u"Other06", 5, 7);
LogChannel OtherLog07(u"Other07", 5, 7);
LogChannel OtherLog08(u"Other08", 5, 7);
LogChannel OtherLog09(u"Other09", 5, 7);
LogChannel OtherLog10(u"Other10", 5, 7);
LogChannel OtherLog11(u"Other11", 5, 7);
LogChannel OtherLog12(u"Other12", 3, 7);
LogChannel OtherLog13(u"Other13", 5, 7);
LogChannel OtherLog14(u"Other14", 5, 7);
LogChannel OtherLog15(u"Other15", 5, 7);
LogChannel OtherLog16(u"Other16", 2, 7);
LogChannel OtherLog17(u"Other17", 5, 7);
LogChannel OtherLog18(u"Other18", 3, 7);
LogChannel OtherLog19(u"Other19", 3, 7);
LogChannel OtherLog20(u"Other20", 5, 7);
LogChannel OtherLog21(u"Other21", 5, 7);
LogChannel OtherLog22(u"Other22", 5, 7);
LogChannel OtherLog23(u"Other23", 3, 7);
LogChannel OtherLog24(u"Other24", 3, 7);
LogChannel OtherLog25(u"Other25", 5, 7);
LogChannel OtherLog26(u"Other26", 4, 7);
LogChannel OtherLog27(u"Other27", 5, 7);
LogChannel OtherLog28(u"Other28", 5, 7);
LogChannel OtherLog29(u"Other29", 5, 7);
LogChannel OtherLog30(u"Other30", 5, 7);
LogChannel OtherLog31(u"Other31", 5, 7);
LogChannel OtherLog32(u"Other32", 5, 7);
LogChannel OtherLog33(u"Other33", 6, 7);
LogChannel OtherLog34(u"Other34", 5, 7);
LogChannel OtherLog35(u"Other35", 5, 7);
LogChannel OtherLog36(u"Other36", 5, 7);
LogChannel OtherLog37(u"Other37", 5, 7);
LogChannel OtherLog38(u"Other38", 5, 7);
LogChannel OtherLog39(u"Other39", 5, 7);
LogChannel OtherLog40(u"Other40", 5, 7);
LogChannel OtherLog41(u"Other41", 5, 7);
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
LogChannel FileLog(u"File", 5, 7);
LogChannel FileCallLog(u"FileCall", 5, 7);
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
LogChannel LocalizationLoadLog(u"LocalizationLoad", 5, 7);
LogChannel FormatPatternLogChannel(u"FormatPattern", 5, 7);
LogChannel LocalizationResourceLog(u"LocalizationResource", 5, 7);
LogChannel LocalizationStreamLog(u"LocalizationStream", 5, 7);
LogChannel CrashInfoLog(u"CrashInfo", 5, 7);
LogChannel OtherLog02(u"Core", 5, 7);

}  // namespace keel

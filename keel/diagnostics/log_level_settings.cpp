// The text side of the log channel registry: settings lines, the "log" console command and
// the pseudo channel that stands for every channel.
#include <algorithm>

#include "keel/base/character_class.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/sorting.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/log_channel_registry.h"
#include "keel/diagnostics/log_device.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/main_settings_reader.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// ApplyLevelPart takes this prefix off a part together with its blank, so a channel whose name
// merely begins with "log" keeps its whole name.
constexpr const char16* kCommandWord = u"log";
constexpr const char16* kListWord = u"list";
constexpr const char16* kPartPrefix = u"log ";  // 4 units, case ignored
constexpr const char16* kPartDelimiter = u",";
constexpr const char16* kKeyValueSeparator = u" ";
constexpr const char16* kOnlySuffix = u" Verbose";
constexpr const char16* kOthersSuffix = u" Off";
constexpr const char16* kBreakMarker = u" (break)";
// Used by a bare channel name and by Restore when StartupLevel gives nothing above 0. The cap to
// the compile-time level comes later, so a channel built for 4 still ends at 4.
constexpr uint8 kToggleOnLevel = 7;
// The predefined names the parser reads: the empty name ("None"), "All", "Warning", "Error".
constexpr int32 kNoneName = 0;
constexpr int32 kConsoleAllName = 211;
constexpr int32 kWarningName = 355;
constexpr int32 kErrorName = 356;

const char16* const kHelpLines[] = {
    u"log: shows and changes the levels of the log channels.",
    u"  log list [text]          the channels whose names hold the text, with their levels",
    u"  log <channel>            switches the channel off, or back on to its last level",
    u"  log <channel> <words>    applies the words to the channel, in order:",
    u"      None, Fatal, Off     fatal errors only",
    u"      Error                errors",
    u"      Warning              errors and warnings",
    u"      Display              up to display messages",
    u"      Log                  up to log messages",
    u"      Verbose              up to verbose messages",
    u"      VeryVerbose, Max     everything",
    u"      Default              the channel's default level",
    u"      Restore              the last level set, else everything",
    u"      Break                switches breaking into the debugger on a message",
    u"  log <channel> only       the channel verbose and every other one off",
    u"  log All <words>          applies the words to every channel",
    u"  log Reset                every channel back to its default level",
    u"  Several commands may be given at once, separated by commas:",
    u"      log Memory Verbose, File Off",
    u"  Channel names and words are read without case; unknown words change nothing.",
    u"  At start, the same lines are read from the configuration section Core.Log",
    u"  (<channel>=<words>) and from -LogCmds=\"<line>\" on the command line.",
    u"  A level set at start is what a toggle switches back on and Restore returns to.",
    u"  Levels never go above what a channel was built to log.",
    u"  The changed channels are listed after each command.",
};
// The help test expects 25 printed lines as well, so adding or removing a line means changing both
// numbers.
static_assert(sizeof(kHelpLines) / sizeof(kHelpLines[0]) == 25);

struct LevelWords {
  NameValue fatal = NameValue::FromText(u"Fatal");
  NameValue off = NameValue::FromText(u"Off");
  NameValue display = NameValue::FromText(u"Display");
  NameValue log = NameValue::FromText(u"Log");
  NameValue verbose = NameValue::FromText(u"Verbose");
  NameValue veryVerbose = NameValue::FromText(u"VeryVerbose");
  NameValue max = NameValue::FromText(u"Max");
  NameValue defaultWord = NameValue::FromText(u"Default");
  NameValue restore = NameValue::FromText(u"Restore");
  NameValue breakWord = NameValue::FromText(u"Break");
  NameValue reset = NameValue::FromText(u"Reset");
  NameValue only = NameValue::FromText(u"Only");
  NameValue none = NameValue::FromPredefined(kNoneName);
  NameValue consoleAll = NameValue::FromPredefined(kConsoleAllName);
  NameValue warning = NameValue::FromPredefined(kWarningName);
  NameValue error = NameValue::FromPredefined(kErrorName);
};

const LevelWords& Words() {
  static const LevelWords words;
  return words;
}

// Puts a level into the low four bits and keeps the high ones, where 128 is the break request: 133
// (break, level 5) with level 2 gives 130. A level above 15 would spill into the high bits.
uint8 WithLevel(uint8 m, uint8 level) { return static_cast<uint8>((m & 0xF0) + level); }

// Level 0 comes from switching a channel off by its bare name, while the word Off gives level 1,
// so the two print as NoLogging and Fatal. The bound keeps a level of 8 or more from reading past
// the table.
const char16* LevelText(uint8 level) {
  static const char16* const kTexts[] = {u"NoLogging", u"Fatal",   u"Error",   u"Warning",
                                         u"Display",   u"Log",     u"Verbose", u"VeryVerbose"};
  return level < 8 ? kTexts[level] : u"?";
}

// The words of a text, split at white space.
GrowableArray<WideString> SplitWords(const char16* text, int32 length) {
  GrowableArray<WideString> words;
  int32 i = 0;
  while (i < length) {
    while (i < length && IsWhiteSpace(text[i])) ++i;
    const int32 start = i;
    while (i < length && !IsWhiteSpace(text[i])) ++i;
    // White space at the end causes one last pass with start equal to i; this test drops that
    // empty word.
    if (i > start) words.Add(WideString(text + start, i - start));
  }
  return words;
}

// Words from outside become names; false for one too long to be a name (it is no channel's
// name and no level word).
bool NameOfWord(const WideString& word, NameValue* name) {
  return NameValue::TryFromUnits(word.Chars(), word.Len(), NameMode::kAdd, name);
}

WideString TrimLeading(const WideString& text) {
  int32 i = 0;
  while (i < text.Len() && IsWhiteSpace(text.Chars()[i])) ++i;
  return WideString(text.Chars() + i, text.Len() - i);
}

void PrintChannelLine(LogDevice& output, const WideString& name, uint8 level, bool breaks) {
  const WideString line =
      StringFormat(u"%s %s%s", name, LevelText(level), breaks ? kBreakMarker : u"");
  output.PrintLine(line.Chars());
}

// The first word of command when it is word (case ignored), with *rest after it.
bool MatchCommandWord(const char16* command, const char16* word, const char16** rest) {
  const char16* at = command;
  while (*at != 0 && IsWhiteSpace(*at)) ++at;
  const char16* w = word;
  // Compares one unit at a time so that neither string is read past its zero. The match may end
  // inside a longer word: "logging" matches "log" and leaves "ging", so callers must look at the
  // unit at *rest themselves.
  while (*w != 0 && *at != 0 && StringCompareNoCaseN(at, w, 1) == 0) {
    ++at;
    ++w;
  }
  if (*w != 0) return false;
  *rest = at;
  return true;
}

// Calls apply(value) for every "-<name>=<value>" token of the command line, first to last; the
// value loses its quotes.
template <class Apply>
void ForEachSwitchValue(const char16* commandLine, const char16* name, Apply&& apply) {
  if (commandLine == nullptr) return;
  const WideString prefix = StringFormat(u"-%s=", name);
  const char16* at = commandLine;
  while (*at != 0) {
    while (*at != 0 && IsWhiteSpace(*at)) ++at;
    const char16* start = at;
    bool quoted = false;
    // White space ends a token only outside quotes, so -Name="A B" is one token with the value A
    // B. A quote left open carries the token to the end of the line.
    while (*at != 0 && (quoted || !IsWhiteSpace(*at))) {
      if (*at == u'"') quoted = !quoted;
      ++at;
    }
    const int32 length = static_cast<int32>(at - start);
    if (length >= prefix.Len() &&
        StringCompareNoCaseN(start, prefix.Chars(), static_cast<uint64>(prefix.Len())) == 0) {
      WideString value;
      for (const char16* c = start + prefix.Len(); c < at; ++c) {
        if (*c != u'"') value.AppendChar(*c);
      }
      apply(value);
    }
  }
}

}  // namespace

// Feeds in the configuration section first and the command-line switch second. Both arrive as
// settings, so a switch value starts from the byte the section left for that channel and wins
// where both set a level. Without a settings reader only the switch is read.
void LogChannelRegistry::ReadSettingsLines() {
  if (MainSettingsReader* settings = GetMainSettingsReader()) {
    auto applyEntry = [this](const char16* key, const char16* value) {
      // Key and value are joined into an ordinary line: key X with value "Error, Y Verbose"
      // becomes "X Error, Y Verbose", so one entry can set several channels.
      WideString line(key);
      line.AppendFormatted(u"%s", kKeyValueSeparator);
      line.AppendFormatted(u"%s", value);
      ApplyLevelCommand(line, true);
    };
    settings->VisitSection(Callback<void(const char16*, const char16*)>::BindLambda(applyEntry),
                           kSettingsSection);
  }
  ForEachSwitchValue(CurrentCommandLine(), kSettingsSwitch,
                     [this](const WideString& value) { ApplyLevelCommand(value, true); });
}

// The pseudo channel is only built here. Filing waits for ApplyGlobalLevel or a console "All"
// part, whichever comes first, and allChannelsFiled_ keeps the other from filing it again.
LogChannelRegistry::LogChannelRegistry()
    : allChannelsChannel_(NameValue::FromPredefined(kConsoleAllName), kAllChannelsLevel, 0) {
  // Built without a compile-time level so that it does not register itself with the process's
  // registry; this registry files it.
  allChannelsChannel_.compileTimeLevel = kAllChannelsLevel;
  allChannelsChannel_.ApplyLevelByte(kAllChannelsLevel);
}

// Passes a change of the pseudo channel on to the other filed channels. The change is measured
// against lastGlobalLevel_ and lastGlobalBreak_, so a second call with nothing new moves no
// channel.
void LogChannelRegistry::ApplyGlobalLevel() {
  if (!allChannelsFiled_) {
    allChannelsFiled_ = true;
    RegisterNow(&allChannelsChannel_);
  }
  const uint8 level = allChannelsChannel_.level;
  const uint8 breakOnLog = allChannelsChannel_.breakOnLog;
  // Only the direction of the change moves a channel, so that channels set apart from the
  // global level keep their distance from it: lowering caps them, raising lifts those below.
  const bool lowered = level < lastGlobalLevel_;
  const bool raised = level > lastGlobalLevel_;
  const bool breakChanged = breakOnLog != lastGlobalBreak_;
  lastGlobalLevel_ = level;
  lastGlobalBreak_ = breakOnLog;
  for (auto& filed : channelsByName_) {
    LogChannel* channel = filed.value;
    if (channel == &allChannelsChannel_) continue;
    if (lowered) {
      channel->level = std::min(channel->level, level);
    } else if (raised) {
      // The lift comes first and the cap second: when the global level goes from 3 to 7, a channel
      // at 3 that was built for 4 is raised to 7 and cut back to 4.
      channel->level = std::min(std::max(channel->level, level), channel->compileTimeLevel);
    }
    if (breakChanged) channel->breakOnLog = breakOnLog;
  }
}

// Gives the level byte that the words of a part then modify. For settings it is the byte
// configured for the name, else the one for all channels, else 0, and targets stays empty. For the
// console it is the channel's current state, and every channel filed under the name is added to
// targets.
uint8 LogChannelRegistry::StartingByte(const NameValue& name, bool fromSettings,
                                       GrowableArray<LogChannel*>* targets) {
  if (fromSettings) {
    const uint8* byte = configuredLevels_.Find(name);
    if (byte == nullptr) byte = configuredLevels_.Find(AllChannelsName());
    return byte != nullptr ? *byte : 0;
  }
  uint8 m = 0;
  for (auto& filed : channelsByName_) {
    if (!(filed.key == name)) continue;
    targets->Add(filed.value);
    // When several channels share the name, the last one walked supplies the byte, which
    // ApplyLevelPart then writes to all of them.
    m = static_cast<uint8>((filed.value->breakOnLog != 0 ? 128 : 0) | filed.value->level);
  }
  return m;
}

// Handles one part of a line: the first word is the name, its starting byte is fetched, each
// further word changes that byte, and only then is the result handed to ConfigureLevel (settings)
// or written to the target channels (console). A part without words does nothing.
void LogChannelRegistry::ApplyLevelPart(const WideString& rawPart, bool fromSettings) {
  const LevelWords& words = Words();
  WideString part = TrimLeading(rawPart);
  if (part.Len() >= 4 && StringCompareNoCaseN(part.Chars(), kPartPrefix, 4) == 0) {
    part = WideString(part.Chars() + 4, part.Len() - 4);
  }
  const GrowableArray<WideString> partWords = SplitWords(part.Chars(), part.Len());
  if (partWords.Count() == 0) return;
  NameValue name;
  if (!NameOfWord(partWords[0], &name)) {
    KEEL_LOG(LogSystemChannel, kLogLevelWarning,
             u"Log level line: a channel name of %d units is too long; the part is skipped.",
             partWords[0].Len());
    return;
  }
  // Settings for "All" are kept under the all-channels name, since that is the key StartingByte
  // falls back to for a name without a byte of its own.
  if (name == words.consoleAll && fromSettings) name = AllChannelsName();
  // The pseudo channel must be filed before its level is read, or a first "All" command
  // would start from nothing and pass the pseudo channel's default on instead.
  if (!fromSettings && name == words.consoleAll && !allChannelsFiled_) {
    allChannelsFiled_ = true;
    RegisterNow(&allChannelsChannel_);
  }

  GrowableArray<LogChannel*> targets;
  uint8 m = StartingByte(name, fromSettings, &targets);
  const bool isReset = name == words.reset;
  if (partWords.Count() == 1) {
    if (fromSettings) {
      // A name alone from settings keeps the byte it starts from.
    } else if (isReset) {
      // Reset writes to the channels directly instead of going through m, and records each
      // non-zero default as the level a later toggle returns to.
      for (auto& filed : channelsByName_) {
        filed.value->ApplyLevelByte(filed.value->defaultLevel);
        if (filed.value->level != 0) *startupLevels_.FindOrInsert(filed.key) = filed.value->level;
      }
    } else if ((m & 0x0F) != 0) {
      // Clears the level but keeps the break bit: 133 becomes 128. Level 0 is not recorded at the
      // end of this method, so the level to come back to survives the switch-off.
      m = m & 0xF0;
    } else {
      const int32 startup = StartupLevel(name);
      m = WithLevel(m, startup > 0 ? static_cast<uint8>(startup) : kToggleOnLevel);
    }
  }
  // Each word works on the byte left by the one before, and no channel changes until the loop
  // ends. From level 5, "Verbose Break Error" goes 6, 134, 130: errors only, with the break
  // request on. A word that is not understood still counts, so "X Bogus" does not toggle X.
  for (int32 i = 1; i < partWords.Count(); ++i) {
    NameValue word;
    if (!NameOfWord(partWords[i], &word)) {
      KEEL_LOG(LogSystemChannel, kLogLevelWarning,
               u"Log level line: a word of %d units is not a level word; it changes nothing.",
               partWords[i].Len());
      continue;
    }
    if (word == words.none || word == words.fatal || word == words.off) {
      m = WithLevel(m, 1);
    } else if (word == words.error) {
      m = WithLevel(m, 2);
    } else if (word == words.warning) {
      m = WithLevel(m, 3);
    } else if (word == words.display) {
      m = WithLevel(m, 4);
    } else if (word == words.log) {
      m = WithLevel(m, 5);
    } else if (word == words.verbose) {
      m = WithLevel(m, 6);
    } else if (word == words.veryVerbose || word == words.max) {
      m = WithLevel(m, 7);
    } else if (word == words.defaultWord) {
      // Takes over the whole default byte, so an earlier Break in the same part is overwritten
      // too. A settings line has no targets to ask, and there the word leaves the byte alone.
      if (!fromSettings && targets.Count() > 0) m = targets[0]->defaultLevel;
    } else if (word == words.restore) {
      // The new level is recorded only after the loop, so "Error Restore" on a channel recorded at
      // 5 ends at 5, not at the Error just read.
      const int32 startup = StartupLevel(name);
      m = WithLevel(m, startup > 0 ? static_cast<uint8>(startup) : kToggleOnLevel);
    } else if (word == words.breakWord) {
      // Flips the top bit, because the cast drops the carry: 5 gives 133, and 133 gives 261, which
      // is 5 again. Two Breaks in one part cancel out.
      m = static_cast<uint8>(m + 128);
    } else {
      KEEL_LOG(LogSystemChannel, kLogLevelWarning,
               u"Log level line: \"%.64s\" is not a level word; it changes nothing.",
               partWords[i].Chars());
    }
  }
  // From settings this return keeps the name Reset from being configured as if it were a channel.
  if (isReset) return;
  if (fromSettings) {
    ConfigureLevel(name, m);
    return;
  }
  for (LogChannel* target : targets) {
    target->breakOnLog = m >> 7;
    target->level = std::min<uint8>(m & 0x0F, target->compileTimeLevel);
  }
  if (name == words.consoleAll) ApplyGlobalLevel();
  // Records the level as asked for, before the cap: Max on a channel built for 4 sets the channel
  // to 4 but leaves 7 here, and a later Restore is capped again.
  if ((m & 0x0F) != 0) *startupLevels_.FindOrInsert(name) = m & 0x0F;
}

void LogChannelRegistry::ApplyLevelCommand(const WideString& text, bool fromSettings) {
  WideString line = TrimLeading(text);
  // Quotes around the whole line are dropped, as is a lone opening one. The length test keeps a
  // single quote from counting as both ends; it falls to the next branch and leaves an empty line.
  if (line.Len() >= 2 && line.Chars()[0] == u'"' && line.Chars()[line.Len() - 1] == u'"') {
    line = WideString(line.Chars() + 1, line.Len() - 2);
  } else if (line.Len() >= 1 && line.Chars()[0] == u'"') {
    line = WideString(line.Chars() + 1, line.Len() - 1);
  }
  line = TrimLeading(line);
  GrowableArray<WideString> parts;
  line.SplitToArrayMulti(parts, kPartDelimiter, true);
  for (const WideString& part : parts) ApplyLevelPart(part, fromSettings);
}

// Carries out "<channel> only" by running an ordinary command for each filed name: Verbose for the
// chosen one and Off, which still logs fatal errors, for the others. When the second word is not
// Only it returns false with no channel changed, and the caller reads the text as a level command.
bool LogChannelRegistry::RunOnlyCommand(const WideString& rest, LogDevice& output) {
  const GrowableArray<WideString> words = SplitWords(rest.Chars(), rest.Len());
  NameValue only;
  NameValue name;
  if (words.Count() < 2 || !NameOfWord(words[1], &only) || !(only == Words().only) ||
      !NameOfWord(words[0], &name)) {
    return false;
  }
  // Names first: the commands below must not run while the table is walked.
  GrowableArray<NameValue> names;
  for (const auto& filed : channelsByName_) names.Add(filed.key);
  for (const NameValue& filedName : names) {
    WideString line = filedName.ToString();
    if (filedName == name) {
      line.AppendFormatted(u"%s", kOnlySuffix);
      ApplyLevelCommand(line, false);
      LogChannel* channel = nullptr;
      // The level is read back because the compile-time cap may have left the channel below
      // Verbose.
      FindChannels(filedName, &channel, 1);
      const uint8 level = channel != nullptr ? channel->level : 6;
      output.PrintLine(StringFormat(u"%s %s", words[0], LevelText(level)).Chars());
    } else {
      line.AppendFormatted(u"%s", kOthersSuffix);
      ApplyLevelCommand(line, false);
    }
  }
  output.PrintLine(u"Every other channel is off.");
  return true;
}

// The result tells whether the command belongs here, not whether it changed anything: an unknown
// channel name or a list without matches still gives true.
bool LogChannelRegistry::HandleConsoleCommand(void* /*context*/, const char16* command,
                                              LogDevice& output) {
  if (command == nullptr) return false;
  const char16* afterCommand = nullptr;
  if (!MatchCommandWord(command, kCommandWord, &afterCommand)) return false;
  // "logging" is another command; "log.x" belongs to someone else (below).
  if (*afterCommand != 0 && !IsWhiteSpace(*afterCommand) && *afterCommand != u'.') return false;

  const char16* afterList = nullptr;
  if (MatchCommandWord(afterCommand, kListWord, &afterList) &&
      (*afterList == 0 || IsWhiteSpace(*afterList))) {
    const WideString filterText(afterList);
    const GrowableArray<WideString> filterWords = SplitWords(filterText.Chars(), filterText.Len());
    const WideString filter = filterWords.Count() > 0 ? filterWords[0] : WideString();
    struct Row {
      WideString name;
      uint8 level;
      bool breaks;
    };
    GrowableArray<Row> rows;
    for (const auto& filed : channelsByName_) {
      WideString name = filed.key.ToString();
      if (filter.IsEmpty() || name.Contains(filter, CaseMode::Insensitive)) {
        rows.Add(Row{name, filed.value->level, filed.value->breakOnLog != 0});
      }
    }
    IntroSort(rows.Data(), rows.Count(), [](const Row& a, const Row& b) {
      return StringCompareNoCase(a.name.Chars(), b.name.Chars()) < 0;
    });
    for (const Row& row : rows) PrintChannelLine(output, row.name, row.level, row.breaks);
    return true;
  }

  if (*afterCommand == u'.') return false;
  const WideString rest = TrimLeading(WideString(afterCommand));
  if (rest.IsEmpty()) {
    for (const char16* line : kHelpLines) output.PrintLine(line);
    return true;
  }
  if (RunOnlyCommand(rest, output)) return true;

  // Levels are saved beforehand so that the printout also catches channels moved indirectly,
  // through "All" or a later part of the line.
  HashMap<NameValue, uint8> before;
  for (const auto& filed : channelsByName_) *before.FindOrInsert(filed.key) = filed.value->level;
  ApplyLevelCommand(rest, false);
  for (const auto& filed : channelsByName_) {
    const uint8* old = before.Find(filed.key);
    // A name missing from the snapshot counts as 0, so the pseudo channel, when a first "All"
    // command files it, is listed unless its level is 0.
    if ((old != nullptr ? *old : 0) != filed.value->level) {
      PrintChannelLine(output, filed.key.ToString(), filed.value->level,
                       filed.value->breakOnLog != 0);
    }
  }
  return true;
}

}  // namespace keel

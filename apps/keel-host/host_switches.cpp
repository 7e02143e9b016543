/*
 * Holds the switches as constant tables, one per subject, and turns them into the text of -help.
 * The tables are gathered into a list of groups, which is the single source both for the printed
 * help and for callers that walk the entries themselves. Printing goes group by group, lays out
 * each entry as a label followed by wrapped help text, and hands the finished text to the console
 * in one call. Nothing here parses the command line: an entry only describes a switch that is read
 * elsewhere, so adding or removing a read means editing a table too.
 */
#include "apps/keel-host/host_switches.h"

#include <algorithm>
#include <string>

#include "keel/platform/console_output.h"

namespace keel_host {
namespace {

// A name, or a word of the third field, may appear once across all the tables, compared without
// case; the test fails on a second one. The second field is printed straight after the name, so it
// carries its own "=" or brackets.
const HostSwitch kHostOwn[] = {
    {"help", "", "h ?", "this list"},
    {"exec", "=\"<line>; <line>\"",  "",
     "run these console lines after start-up, in order, then end (the terminal is read "
     "when neither this nor a self-test switch is given)"},
    {"ListSelfTests", "", "", "list the self-tests this run may run, by command text"},
    {"RunSelfTests", "[=<pattern>]", "",
     "run every self-test (or those whose command text matches the wildcard pattern): a line "
     "for each and a summary; exit code 1 when one fails or none matches"},
};

const HostSwitch kLog[] = {
    {"LogFile", "=<path>", "", "write the log to this file instead of standard error"},
    {"LogName", "=<name>.log", "", "the log file name the crash information records"},
    {"LogFlushSeconds", "=<seconds>", "", "how often the log file is written out"},
    {"LogFiles", "=\"<channel>[+<channel>]=<path>;...\"", "",
     "more log files, each taking the lines of its channels"},
    {"LogCmds", "=\"<channel> <level>, ...\"", "",
     "log levels of channels, after those of the configuration"},
    {"FramedLogText", "", "", "frame logged blocks of text (with -unattended)"},
    {"nologerrors", "", "", "do not log the system errors the library reports"},
    {"reporterrors", "", "", "log that an error was handed on to the error report (unattended)"},
    {"errorreportcount", "=<count>", "", "errors handed on to the error report (with -reporterrors)"},
};

// The start of the nothreadpool text is spelled out in the help test together with the spaces
// before it, so rewording it or moving the help column means changing the test as well.
const HostSwitch kThreads[] = {
    {"nothreading", "", "", "run without threads: one task worker on the main thread"},
    {"nobackgroundthreads", "", "",
     "no background threads: no thread pool, and parallel loops stay on the calling thread"},
    {"nothreadpool", "", "", "no thread pool; parallel loops also stay on the calling thread"},
    {"ForceTaskQueueing", "", "", "queue tasks even without background threads"},
    {"DeferThreadCreation", "", "", "create threads only when the deferred threads start"},
    {"nohangmonitor", "", "", "no hang monitor"},
    {"nohangdialog", "", "", "no closing message when a hang is fatal"},
};

// Order matters here: the "do not, though..." texts make sense only directly below the switch they
// negate.
const HostSwitch kRun[] = {
    {"unattended", "", "", "nobody is there to answer questions"},
    {"samplepercent", "=<percent>", "", "share of the sampled events that fire"},
    {"memorysizeclass", "=<class>", "", "this memory size class, not the one the memory gives"},
    {"ApplicationDistribution", "", "", "run as a distributed application"},
    {"NotApplicationDistribution", "", "", "do not, though the marker file is there"},
    {"FrameworkDistribution", "", "", "run as a distributed framework"},
    {"NotFrameworkDistribution", "", "", "do not, though the marker file is there"},
    {"SelfTestsInteractiveOnly", "", "", "only the self-tests that need someone at the terminal"},
    {"InstanceId", "=<32 hex digits>", "", "this run's instance id (else a new one)"},
    {"SessionId", "=<32 hex digits>", "", "the session this run belongs to"},
    {"SessionName", "=<text>", "", "the session's name"},
    {"SessionOwner", "=<text>", "", "the session's owner (else the user)"},
};

const HostSwitch kCrashInfo[] = {
    {"NoCrashInfoReport", "", "", "keep no runtime crash-information report"},
    {"CrashInfoTag", "=<text>", "", "a text the crash-information report records"},
    {"Server", "", "", "record the run as a server's in the crash information"},
    {"Tool", "", "", "record the run as a tool's in the crash information"},
};

// The two <Name> rows each stand for a family of switches, one per configuration file. The test
// looks for these exact placeholder spellings.
const HostSwitch kConfig[] = {
    {"ini", ":<File>=<Section>::<Key>=<value>,...", "", "set configuration values for this run"},
    {"ConfigCache", "=<file>", "", "read the configuration from a binary cache file"},
    {"NoConfigWrite", "", "", "write no configuration file"},
    {"SharedProcess", "", "", "one of several processes: write no configuration back"},
    {"SharedProcessSave", "", "", "with -SharedProcess, write it back all the same"},
    {"RefreshConfig", "", "", "apply the default layers to the saved files again"},
    {"AskConfigMerge", "", "", "ask before new defaults are added to an older saved file"},
    {"ConfigFileOverride", "=<path>;<path>", "", "read configuration files from these paths"},
    {"<Name>Ini", "=<path>", "", "the saved copy of configuration file <Name> at this path"},
    {"Default<Name>Ini", "=<path>", "", "the defaults of configuration file <Name> from this path"},
};

const HostSwitch kFiles[] = {
    {"CallLog", "", "", "log every file call with its time"},
    {"WriteBudget", "", "FileBudgets", "limit the bytes written per directory owner (fileBudgets)"},
    {"FileReadBuffer", "", "", "buffer file reads in two 64 KiB halves"},
    {"NoFileReadBuffer", "", "", "no read buffering, even with -FileReadBuffer"},
    {"OpenRecorder", "", "RecordOpenedFiles", "record the files opened"},
    {"OpenRecorderTargets", "=<target>+<target>", "",
     "the open recorder's output directories (none: no output)"},
};

// The keel row carries the built-in culture's own name, which the code asks for as a switch, so
// the two have to change together.
const HostSwitch kLocalization[] = {
    {"pseudoloc", "", "", "pseudo-localize every localized text"},
    {"culture", "=<name>", "", "the language and locale ([Localization] Culture=)"},
    {"language", "=<name>", "", "the language of texts ([Localization] Language=)"},
    {"locale", "=<name>", "", "the culture of numbers and dates ([Localization] Locale=)"},
    {"fallbackculture", "=<name>", "", "the culture when no other switch names one"},
    {"saveculture", "", "", "store -culture= in the main configuration file"},
    {"keel", "", "", "the built-in culture: every text pseudo-localized"},
    {"locconflicts", "", "", "report conflicting localization entries"},
    {"markstaletranslations", "", "", "mark translations of changed source texts"},
};

// N is deduced from the array itself, so the stored count follows when a row is added. Only the
// array's address is kept, which is why the tables have static storage.
template <int N>
constexpr HostSwitchGroup Group(const char* title, const HostSwitch (&switches)[N]) {
  return {title, switches, N};
}

const HostSwitchGroup kGroups[] = {
    Group("keel-host", kHostOwn),          Group("log", kLog),
    Group("threads", kThreads),            Group("the run", kRun),
    Group("crash information", kCrashInfo), Group("configuration", kConfig),
    Group("file layers", kFiles),          Group("localization", kLocalization),
};

// Both widths count characters from the start of the line, so help text has 80 - 34 = 46 columns.
constexpr size_t kHelpColumn = 34;
constexpr size_t kLineWidth = 80;

// "  -name<value> (-also, ...)", then the help text from its column, wrapped at word
// boundaries; a switch that reaches the column puts its help on the next line.
std::string SwitchLines(const HostSwitch& entry) {
  // Name and value stay unbroken whatever their length; the help test searches for them as one
  // piece.
  std::string out = std::string("  -") + entry.name + entry.value;
  const std::string also = entry.also;
  // "h ?" gives " (-h" and then ", -?" with the closing bracket, so the label reads "  -help (-h,
  // -?)". An empty list skips the loop and leaves no brackets.
  for (size_t start = 0; start < also.size();) {
    // After the last word find returns npos, the largest size_t, so min picks the end of the text.
    const size_t end = std::min(also.find(' ', start), also.size());
    out += (start == 0 ? " (-" : ", -") + also.substr(start, end - start);
    if (end == also.size()) out += ")";
    start = end + 1;
  }
  size_t width = out.size();
  // Leaves at least two spaces before the help and keeps the unsigned subtraction below from
  // wrapping round. "  -WriteBudget (-FileBudgets)" is 29 long and stays on its line; "
  // -OpenRecorder (-RecordOpenedFiles)" is 36 and breaks.
  if (width + 1 >= kHelpColumn) {
    out += "\n";
    width = 0;
  }
  out += std::string(kHelpColumn - width, ' ');
  width = kHelpColumn;
  const std::string help = entry.help;
  for (size_t start = 0; start < help.size();) {
    const size_t end = std::min(help.find(' ', start), help.size());
    const std::string word = help.substr(start, end - start);
    // The 1 is the space before the word. In the nothreadpool text "on" ends at 77, and "the"
    // would reach 77 + 1 + 3 = 81, so it moves down; exactly 80 still fits. The first test keeps a
    // word longer than the 46 columns from producing an empty line: it is printed whole and runs
    // over.
    if (width > kHelpColumn && width + 1 + word.size() > kLineWidth) {
      out += "\n" + std::string(kHelpColumn, ' ');
      width = kHelpColumn;
    }
    // No space goes before the first word of a line, so continuation lines align with the first.
    if (width > kHelpColumn) {
      out += " ";
      ++width;
    }
    out += word;
    width += word.size();
    start = end + 1;
  }
  return out + "\n";
}

}  // namespace

// count is written unconditionally and must not be null. The returned array is static: the caller
// does not free it, and it stays valid for the whole run.
const HostSwitchGroup* HostSwitchGroups(int* count) {
  *count = static_cast<int>(sizeof kGroups / sizeof kGroups[0]);
  return kGroups;
}

void PrintHelp() {
  std::string text = "keel-host [switches]\n";
  for (const HostSwitchGroup& group : kGroups) {
    text += std::string("\n") + group.title + ":\n";
    for (int i = 0; i < group.count; ++i) text += SwitchLines(group.switches[i]);
  }
  // The text goes in as an argument, not as the format, so a percent sign in a table entry would
  // print as it stands.
  keel::ConsolePrint("%s", text.c_str());
}

}  // namespace keel_host

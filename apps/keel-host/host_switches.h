// The one table of the command-line switches keel-host and the library read, from which -help
// is printed, so that the list cannot fall behind the code (a test compares the two).
#pragma once

namespace keel_host {

struct HostSwitch {
  const char* name;   // as written after '-'; "<Name>" stands for any configuration file name
  const char* value;  // what follows the name ("=<path>", "[=<pattern>]"), or ""
  const char* also;   // other names of the same switch, separated by spaces, or ""
  const char* help;
};

struct HostSwitchGroup {
  const char* title;
  const HostSwitch* switches;
  int count;
};

// The groups in the order -help prints them: the host's own switches first.
// Switches the library reads that do nothing in keel-host are not listed: -NoConsoleEcho
// silences a console echo device, which keel-host does not install (its log goes to standard
// error, where a terminal shows it already).
const HostSwitchGroup* HostSwitchGroups(int* count);

// Prints every switch of the table on standard output, one group after the other.
void PrintHelp();

}  // namespace keel_host

// The table -help is printed from against the switches the code reads: every switch a read in
// the library's or the host's sources names is in the table, and every switch of the table is
// read somewhere, so that -help cannot fall behind.
#include "apps/keel-host/host_switches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/keel-host/host_process_testing.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Reads whose switch name comes from elsewhere, by file and the argument written there, with
// the switches they read.
struct IndirectRead {
  const char* file;
  const char* argument;
  std::vector<std::string> names;
};

const IndirectRead kIndirectReads[] = {
    // The layers that do not choose themselves are asked for by their name: the call log.
    {"keel/platform/file_layer.cpp", "Name()", {"CallLog"}},
    // The culture switches and the built-in culture's name.
    {"keel/text/culture/culture_selection.cpp", "name",
     {"culture", "language", "locale", "fallbackculture"}},
    {"keel/text/culture/culture_selection.cpp", "GetBuiltInCultureName().Chars()", {"keel"}},
    // The two switches of each distribution kind.
    {"keel/diagnostics/run_modes.cpp", "notSwitch",
     {"NotApplicationDistribution", "NotFrameworkDistribution"}},
    {"keel/diagnostics/run_modes.cpp", "yesSwitch",
     {"ApplicationDistribution", "FrameworkDistribution"}},
    // -<Name>Ini= and -Default<Name>Ini= of each configuration file.
    {"keel/config/config_layers.cpp", "switchName.Chars()", {"<Name>Ini", "Default<Name>Ini"}},
};

// Reads of switches that do not go through the switch readers, found by the text they use.
const IndirectRead kOtherReaders[] = {
    {"keel/config/config_layers.cpp", "u\"-ini:\"", {"ini"}},
    {"keel/selfcheck/self_test_registry.cpp", "kSelfTestInteractiveOnlySwitch",
     {"SelfTestsInteractiveOnly"}},
};

// Switches the library reads for a part keel-host does not use, left out of -help: the console
// echo device (keel-host installs none).
const char* const kNotForThisHost[] = {"NoConsoleEcho"};

// Switch-like reads of text that is not the command line (the first argument).
const char* const kNotTheCommandLine[] = {"rest.Chars()", "pairLine.Chars()"};

// The arguments of the call whose opening parenthesis is at open, split at top-level commas.
std::vector<std::string> CallArguments(const std::string& text, size_t open) {
  std::vector<std::string> arguments(1);
  int depth = 0;
  bool quoted = false;
  for (size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        arguments.back() += c;
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      arguments.back() += text[i];
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++depth;
    if (c == ')' && depth-- == 0) break;
    if (c == ',' && depth == 0) {
      arguments.emplace_back();
      continue;
    }
    arguments.back() += c;
  }
  for (std::string& argument : arguments) argument = Trim(argument);
  return arguments;
}

bool IsIdentifierCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Every "kName = u"value"" (or "kName[] = u"value"") of the text, as name and value.
std::vector<std::pair<std::string, std::string>> TextConstants(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> constants;
  for (size_t at = text.find("= u\""); at != std::string::npos; at = text.find("= u\"", at + 1)) {
    size_t end = at;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end >= 2 && text.compare(end - 2, 2, "[]") == 0) end -= 2;
    size_t start = end;
    while (start > 0 && IsIdentifierCharacter(text[start - 1])) --start;
    const size_t close = text.find('"', at + 4);
    if (start == end || text[start] != 'k' || close == std::string::npos) continue;
    constants.emplace_back(text.substr(start, end - start), text.substr(at + 4, close - at - 4));
  }
  return constants;
}

// The positions of the opening parentheses of the calls of the function in the text.
std::vector<size_t> CallsOf(const std::string& text, const std::string& function) {
  std::vector<size_t> opens;
  for (size_t at = text.find(function); at != std::string::npos;
       at = text.find(function, at + 1)) {
    if (at > 0 && IsIdentifierCharacter(text[at - 1])) continue;
    size_t open = at + function.size();
    while (open < text.size() && text[open] == ' ') ++open;
    if (open < text.size() && text[open] == '(') opens.push_back(open);
  }
  return opens;
}

struct SourceFile {
  std::string path;  // relative to the source directory
  std::string text;
};

std::vector<SourceFile> LibraryAndHostSources() {
  std::vector<SourceFile> files;
  const std::filesystem::path root = KEEL_SOURCE_DIR;
  for (const char* top : {"keel", "apps"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      if (name.find("_test.cpp") != std::string::npos ||
          name.find("_fuzz.cpp") != std::string::npos ||
          name.find("_testing.h") != std::string::npos) {
        continue;
      }
      std::ifstream in(entry.path());
      files.push_back({std::filesystem::relative(entry.path(), root).string(),
                       std::string(std::istreambuf_iterator<char>(in), {})});
    }
  }
  return files;
}

TEST(HostSwitchesTest, TheHelpTableHoldsEverySwitchTheCodeReads) {
  const std::vector<SourceFile> files = LibraryAndHostSources();
  ASSERT_GT(files.size(), 100u);
  // Names the sources give their constants: kFooSwitch = u"Foo".
  std::map<std::string, std::map<std::string, std::string>> constants;  // name -> file -> value
  for (const SourceFile& file : files) {
    for (const auto& [name, value] : TextConstants(file.text)) constants[name][file.path] = value;
  }
  // A constant is the one of the file, of its header, or the only one of its name.
  auto resolve = [&](const std::string& file, std::string identifier, std::string* value) {
    const size_t scope = identifier.rfind("::");
    if (scope != std::string::npos) identifier = identifier.substr(scope + 2);
    const auto found = constants.find(identifier);
    if (found == constants.end()) return false;
    const std::string header = file.substr(0, file.rfind('.')) + ".h";
    for (const std::string& candidate : {file, header}) {
      const auto in = found->second.find(candidate);
      if (in != found->second.end()) {
        *value = in->second;
        return true;
      }
    }
    if (found->second.size() != 1) return false;
    *value = found->second.begin()->second;
    return true;
  };

  std::set<std::string> read;  // lower case
  std::set<std::string> readSites;
  std::vector<std::string> unexplained;
  std::vector<std::pair<const SourceFile*, size_t>> calls;
  for (const SourceFile& file : files) {
    // The readers themselves, which take the name from their callers.
    if (file.path.find("keel/platform/command_line_switches.") == 0 ||
        file.path.find("keel/platform/per_run_value.") == 0) {
      continue;
    }
    for (const char* reader : {"CommandLineHasSwitch", "CommandLineSwitchValue",
                               "ForEachSwitchValue", "SwitchPresentInRun"}) {
      for (size_t open : CallsOf(file.text, reader)) calls.emplace_back(&file, open);
    }
  }
  for (const auto& [source, open] : calls) {
    const SourceFile& file = *source;
    const std::vector<std::string> arguments = CallArguments(file.text, open);
    if (arguments.size() < 2 || arguments[1].rfind("const ", 0) == 0) continue;  // a declaration
    if (std::find(std::begin(kNotTheCommandLine), std::end(kNotTheCommandLine), arguments[0]) !=
        std::end(kNotTheCommandLine)) {
      continue;
    }
    const std::string& name = arguments[1];
    std::string value;
    if (name.size() >= 3 && name.rfind("u\"", 0) == 0 && name.back() == '"') {
      read.insert(Lower(name.substr(2, name.size() - 3)));
      continue;
    }
    if (resolve(file.path, name, &value)) {
      read.insert(Lower(value));
      continue;
    }
    bool explained = false;
    for (const IndirectRead& indirect : kIndirectReads) {
      if (file.path == indirect.file && name == indirect.argument) {
        for (const std::string& n : indirect.names) read.insert(Lower(n));
        readSites.insert(std::string(indirect.file) + " " + indirect.argument);
        explained = true;
      }
    }
    if (!explained) unexplained.push_back(file.path + ": " + name);
  }
  EXPECT_EQ(unexplained, std::vector<std::string>{})
      << "switch reads whose names this test cannot see: list them in kIndirectReads";
  // Every entry of the lists above still stands for a read.
  for (const IndirectRead& indirect : kIndirectReads) {
    EXPECT_EQ(readSites.count(std::string(indirect.file) + " " + indirect.argument), 1u)
        << indirect.file << " " << indirect.argument;
  }
  for (const IndirectRead& other : kOtherReaders) {
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const SourceFile& f) { return f.path == other.file; });
    ASSERT_NE(file, files.end()) << other.file;
    EXPECT_NE(file->text.find(other.argument), std::string::npos) << other.file;
    for (const std::string& n : other.names) read.insert(Lower(n));
  }
  ASSERT_GT(read.size(), 40u);

  std::set<std::string> listed;
  int groups = 0;
  const keel_host::HostSwitchGroup* group = keel_host::HostSwitchGroups(&groups);
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < group[g].count; ++i) {
      const keel_host::HostSwitch& entry = group[g].switches[i];
      EXPECT_TRUE(listed.insert(Lower(entry.name)).second) << entry.name << " twice";
      std::istringstream also(entry.also);
      for (std::string name; also >> name;) {
        EXPECT_TRUE(listed.insert(Lower(name)).second) << name << " twice";
      }
    }
  }
  for (const char* name : kNotForThisHost) {
    EXPECT_EQ(read.erase(Lower(name)), 1u) << name << " is read by no code";
    EXPECT_EQ(listed.count(Lower(name)), 0u) << name << " does nothing in keel-host";
  }
  std::vector<std::string> missing;
  std::set_difference(read.begin(), read.end(), listed.begin(), listed.end(),
                      std::back_inserter(missing));
  EXPECT_EQ(missing, std::vector<std::string>{}) << "read by the code, not in -help";
  std::vector<std::string> unread;
  std::set_difference(listed.begin(), listed.end(), read.begin(), read.end(),
                      std::back_inserter(unread));
  EXPECT_EQ(unread, std::vector<std::string>{}) << "in -help, read by no code";
}

// -help prints every switch of the table, and the program ends without starting.
TEST(HostSwitchesTest, HelpPrintsTheTable) {
  keel::ScratchDirectory scratch;
  const keel_host_testing::HostResult result = keel_host_testing::RunHost(scratch, {"-help"});
  EXPECT_EQ(result.exitCode, 0);
  int groups = 0;
  const keel_host::HostSwitchGroup* group = keel_host::HostSwitchGroups(&groups);
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < group[g].count; ++i) {
      const keel_host::HostSwitch& entry = group[g].switches[i];
      EXPECT_NE(result.output.find(std::string("  -") + entry.name + entry.value),
                std::string::npos)
          << entry.name;
    }
  }
  EXPECT_NE(result.output.find("-nothreadpool                   no thread pool; parallel loops also"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(scratch.Exists("state/keel/logs/keel.log"));
  // A switch that would do nothing here is not offered.
  for (const char* name : kNotForThisHost) {
    EXPECT_EQ(result.output.find(std::string("-") + name), std::string::npos) << name;
  }
}

}  // namespace

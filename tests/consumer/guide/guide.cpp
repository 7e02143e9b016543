// The application of the guide (docs/using.md): a program built against the installed library
// that uses it as a module of the framework would. Each step prints one line; a step that does
// not give what it should says so on standard error, and the exit code is then 1.
// Run it twice in a fresh configuration: the first run saves an override of its ini file and
// writes its German texts, the second reads both back.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "keel/base/log_channel.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_conversion.h"
#include "keel/config/application_name.h"
#include "keel/config/command_line_from_arguments.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_startup.h"
#include "keel/config/ini_store.h"
#include "keel/containers/hash_map.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/log_device.h"
#include "keel/io/codec/compression.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_writer.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/console_output.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/strings/string_format.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/parallel_for.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/localization_loading.h"
#include "keel/text/localization/localization_content.h"
#include "keel/text/localization/localization_entry_table.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/values/localized_text.h"

namespace {

using namespace keel;

// [guide-log-channel]
// A log channel of the application: its name, the level it logs up to unless configuration or
// -LogCmds= says otherwise, and the highest level compiled in.
LogChannel GuideLog(u"Guide", kLogLevelLog, kLogLevelVeryVerbose);
// [guide-log-channel]

// [guide-console-variable]
// A console variable: registered when the library loads the program, set from the console, the
// [ConsoleVariables] section of the configuration or the command line.
ConsoleVariableHandle GuideSpeed(u"guide.Speed", 3, u"How many steps the guide takes at once.");
// [guide-console-variable]

int g_failures = 0;

void Say(const WideString& line) {
  ConsolePrintText(line.Chars());
  ConsolePrint("\n");
}

void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "guide: %s\n", what);
  ++g_failures;
}

// [guide-command-line]
// The command line is one UTF-16 text: the UTF-8 arguments converted, then joined, each
// written so that the switch readers read it back as given.
WideString CommandLineOf(int argc, char** argv) {
  GrowableArray<WideString> texts;
  for (int i = 0; i < argc; ++i) {
    const auto* bytes = reinterpret_cast<const uint8*>(argv[i]);
    const auto length = static_cast<int32>(std::strlen(argv[i]));
    int32 units = 0;
    Utf8ToUtf16Length(&units, 0x7fffffff, bytes, length);
    WideString text(units, u' ');
    char16* cursor = text.Data();
    Utf8ToUtf16(&cursor, units, bytes, length);
    texts.Add(text);
  }
  GrowableArray<const char16*> arguments;
  for (const WideString& text : texts) arguments.Add(text.Chars());
  return CommandLineFromArguments(nullptr, argc, arguments.Data(), nullptr);
}
// [guide-command-line]

// [guide-ini]
// File 1 of the global configuration, "Application", is the application's own: start-up does
// not load it. Its defaults are <executable's directory>/config/DefaultApplication.ini; what
// the program changes is saved, at StopProcess, to
// $XDG_CONFIG_HOME/keel/saved/Linux64/Application.ini, which the next run reads over them.
void UseOwnIniFile() {
  LoadGlobalIniFile(GlobalIniFileNames[1], kGlobalIniBaseNames[1], nullptr, false,
                    GeneratedConfigDirectory().Chars());
  const WideString& file = GlobalIniFileNames[1];
  WideString greeting;
  Expect(GlobalConfigStore->GetString(u"Guide", u"Greeting", &greeting, file),
         "the Greeting of DefaultApplication.ini was not read");
  int32 runs = 0;
  GlobalConfigStore->GetInt(u"Guide", u"Runs", &runs, file);  // absent on the first run
  GlobalConfigStore->SetInt(u"Guide", u"Runs", runs + 1, file);
  Say(StringFormat(u"ini: %s (run %d)", greeting.Chars(), runs + 1));
}
// [guide-ini]

// [guide-console]
void UseLogAndConsole() {
  KEEL_LOG(GuideLog, kLogLevelLog, u"The guide logs on its own channel (speed %d).",
           GuideSpeed->GetInt());
  // A console line, as a terminal or a script would send it; the answers go to the device.
  BasicLogDevice answers;
  ConsoleRegistry::Get()->ProcessConsoleInput(u"guide.Speed 5", answers, nullptr);
  Expect(GuideSpeed->GetInt() == 5, "guide.Speed did not take 5");
  // A value that is no number of the variable's kind is refused; the variable keeps 5.
  ConsoleRegistry::Get()->ProcessConsoleInput(u"guide.Speed fast", answers, nullptr);
  Expect(GuideSpeed->GetInt() == 5, "guide.Speed took a word");
  Say(StringFormat(u"console: guide.Speed = %d", GuideSpeed->GetInt()));
}
// [guide-console]

// [guide-tasks]
void UseTasks() {
  std::atomic<int64> sum{0};
  ParallelFor(10000, [&sum](int32 index) { sum.fetch_add(index, std::memory_order_relaxed); });
  Expect(sum.load() == 49995000, "the parallel loop missed indices");

  std::atomic<int32> ran{0};
  Future done = LaunchAsync(AsyncExecution::kAnyTaskThread, [&ran] { ran.store(1); });
  done.Wait();
  Expect(ran.load() == 1, "the launched task did not run");

  // A body may throw on whichever thread runs it: the loop starts no further block and
  // rethrows the first exception here once the blocks under way have ended.
  bool caught = false;
  try {
    ParallelFor(1000, [](int32 index) {
      if (index == 500) throw std::runtime_error("index 500 failed");
    });
  } catch (const std::runtime_error& error) {
    caught = std::strcmp(error.what(), "index 500 failed") == 0;
  }
  Expect(caught, "the loop body's exception did not reach the caller");
  // A launched callable's exception completes its future; Get rethrows it.
  Future failed = LaunchAsync(AsyncExecution::kAnyTaskThread,
                              [] { throw std::runtime_error("the task failed"); });
  bool rethrown = false;
  try {
    failed.Get();
  } catch (const std::runtime_error&) {
    rethrown = true;
  }
  Expect(rethrown, "the launched task's exception did not reach Get");
  Say(StringFormat(u"tasks: sum %lld, the launched task ran, both exceptions reached the caller",
                   static_cast<long long>(sum.load())));
}
// [guide-tasks]

// [guide-containers]
void UseHashMapAndText() {
  HashMap<WideString, int32> lengths;
  for (const char16* word : {u"Straße", u"größer", u"日本語", u"plain"}) {
    lengths.Add(WideString(word), WideString(word).Len());
  }
  const int32* japanese = lengths.Find(WideString(u"日本語"));
  Expect(japanese != nullptr && *japanese == 3, "the hash map lost a key");
  Expect(lengths.Find(WideString(u"missing")) == nullptr, "the hash map found a missing key");
  // WideString keys compare without case (ASCII letters fold): the key rules of
  // keel/strings/string_key_rules.h, which a map of WideString keys needs.
  Expect(lengths.Find(WideString(u"PLAIN")) != nullptr, "the key in other case was not found");
  HashMap<WideString, int32, WideStringExactRules> exact;
  exact.Add(WideString(u"plain"), 5);
  Expect(exact.Find(WideString(u"PLAIN")) == nullptr, "the exact map ignored case");
  // Text is UTF-16; comparisons may ignore case.
  const WideString text(u"Grüße aus Keel");
  Expect(text.Contains(WideString(u"KEEL"), CaseMode::Insensitive), "no case-blind match");
  Say(StringFormat(u"text: %s, %d keys, %d units for 日本語", text.Chars(), lengths.Count(),
                   *japanese));
}
// [guide-containers]

// [guide-localization]
// The application's texts are found in <executable's directory>/localization/<application
// name>/: a descriptor (the culture the texts are written in, and the table files' name) and a
// folder per culture with its table. A culture exists once its folder does.
void WriteGuideLocalization() {
  WideString directory(GetBaseDirectory());
  directory.AppendPath(u"localization/guide");
  const struct {
    const char16* culture;
    const char16* text;
  } tables[] = {{u"en", u"Hello"}, {u"de", u"Hallo"}};
  for (const auto& table : tables) {
    LocalizationEntryTable entries;
    AddLocalizationEntry(entries, PooledTextKey(u"Guide"), PooledTextKey(u"Hello"),
                         WideString(u"Hello"), WideString(table.text), 0, PooledTextKey());
    WideString path(directory);
    path.AppendPath(table.culture);
    path.AppendPath(u"guide.ktexts");
    Expect(SaveLocalizationTableFile(entries, path), "a table file was not written");
  }
  WideString descriptor(directory);
  descriptor.AppendPath(u"guide.locdesc");
  Expect(SaveLocalizationDescriptorFile({WideString(u"en"), WideString(u"guide")}, descriptor),
         "the descriptor was not written");
}

void UseLocalization() {
  BindLocalizationServiceToCultureChanges();
  BindLocalizationServiceToContentAdded();
  InitializeCoreLocalization();
  InitializeApplicationLocalization();
  const LocalizedText hello =
      LocalizedText::MakeKeyed(WideString(u"Hello"), PooledTextKey(u"Guide"),
                               PooledTextKey(u"Hello"), 0);
  CultureManager* cultures = CultureManager::Get();
  if (!cultures->SetCulture(WideString(u"de"))) {
    // No German data yet: this run writes it, and the next one finds it.
    WriteGuideLocalization();
    Say(StringFormat(u"localization: no culture \"de\" yet; its data is written for the next run"));
    return;
  }
  const WideString german = hello.ToString();
  Expect(cultures->SetCulture(WideString(u"en")), "the culture \"en\" was refused");
  const WideString english = hello.ToString();
  Expect(WideString::Equals(german, WideString(u"Hallo"), false) &&
             WideString::Equals(english, WideString(u"Hello"), false),
         "the text did not follow the culture");
  Say(StringFormat(u"localization: de %s, en %s", german.Chars(), english.Chars()));
}
// [guide-localization]

// [guide-container-file]
// A container file: chunks written (each compressed on its own) and read back by id.
void UseContainerFile() {
  WideString base(GetBaseDirectory());
  base.AppendPath(u"guide-data/notes");
  const char payload[] = "a chunk of the guide, compressed, written and read back";
  OperationStatus status;
  ContainerWriterOptions options;
  options.compressionFormat = ZlibFormatName();
  ContainerWriterSettings settings;
  settings.Initialize(&status, options);
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  {
    ContainerWriter writer(base);
    writer.Open(&status, &settings, container);
    writer.AddEntry(&status, ChunkId{1, 0},
                    SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(payload, sizeof payload)), {});
    StatusOrValue<ContainerWriterResult> written;
    writer.Finish(&written);
    Expect(written.IsSuccess(), "the container was not written");
  }
  ContainerReader reader;
  reader.Open(&status, base, ContainerKeyMap());
  Expect(status.IsSuccess(), "the container did not open");
  StatusOrValue<SharedByteBufferRef> chunk;
  reader.ReadChunk(&chunk, ChunkId{1, 0});
  const bool same = chunk.IsSuccess() && chunk.GetValueChecked()->Get()->Size() == sizeof payload &&
                    std::memcmp(chunk.GetValueChecked()->Get()->Data(), payload, sizeof payload) == 0;
  Expect(same, "the chunk did not read back");
  Say(StringFormat(u"container: 1 chunk of %d bytes read back", static_cast<int32>(sizeof payload)));
}
// [guide-container-file]

// [guide-self-tests]
void RunSomeSelfTests() {
  SelfTestRegistry& registry = SelfTestRegistry::Get();
  registry.requestedFlags = kSelfTestFilterMask;
  GrowableArray<SelfTestInfo> tests;
  registry.GatherRunnableTests(tests);
  int32 passed = 0;
  int32 ran = 0;
  // A batch of tests may take a while: the hang monitor is told not to count it.
  SuspendMainThreadHangWatch();
  for (const SelfTestInfo& test : tests) {
    if (!test.testName.MatchWildcard(WideString(u"Strings.*"), true)) continue;
    SelfTestResults results;
    passed += registry.RunTestUntilFinished(test.testName, &results) ? 1 : 0;
    ++ran;
  }
  ResumeMainThreadHangWatch();
  Expect(ran > 0 && passed == ran, "a self-test failed");
  Say(StringFormat(u"self-tests: %d of %d passed", passed, ran));
}
// [guide-self-tests]

}  // namespace

// [guide-main]
int main(int argc, char** argv) {
  // Before StartProcess: the name chooses the application's localization folder and its
  // folder of user ini files.
  SetApplicationName(u"guide");
  if (!StartProcess(CommandLineOf(argc, argv).Chars())) {
    StopProcess();
    return 1;
  }
  UseOwnIniFile();
  UseLogAndConsole();
  UseTasks();
  UseHashMapAndText();
  UseLocalization();
  UseContainerFile();
  RunSomeSelfTests();
  // One frame: an interactive program calls this once per frame of its main loop; the hang
  // monitor watches the main thread from its first frame on.
  RunProcessFrame();
  // The twin of StartProcess: joins every thread the library started and saves what the
  // configuration changed.
  StopProcess();
  return g_failures == 0 ? 0 : 1;
}
// [guide-main]

/*
 * Fills the process's one GlobalConfigStore at start and gives it up at the end.
 * InitializeConfigStore first tries the binary cache named on the command line; when there is none
 * or it cannot be used, it builds a store and loads the global files one at a time through
 * LoadGlobalIniFile. Either way the store is marked ready before ConfigReadyCallbacks is
 * broadcast. GlobalIniFileNames is filled alongside the store, from the cache or by the loads, and
 * ShutdownConfigStore clears both.
 */
#include "keel/config/config_startup.h"

#include <cstdlib>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/application_name.h"
#include "keel/config/config_file_io.h"
#include "keel/config/config_layers.h"
#include "keel/config/config_recorders.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_binary.h"
#include "keel/config/ini_store.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/memory_stream.h"

namespace keel {

// A name's position here is also its index in GlobalIniFileNames, so moving an entry changes which
// files the numbered loads in InitializeConfigStore bring in.
const char16* const kGlobalIniBaseNames[16] = {
    u"Keel",     u"Application", u"Input",     u"Devices",       u"UserSettings", u"Quality",
    u"Hardware", u"Rendering",   u"Compatibility", u"Tools",     u"Runtime",      u"Cultures",
    u"Localization", u"Tests",   u"Network",   u"Audio"};

uint8 MainFileRequiredFlag = 0;
uint8 UnattendedRunFlag = 0;

const WideString& BuiltInBaseFileName() {
  static const WideString name = [] {
    WideString path = LibraryConfigDirectory();
    path.AppendPath(u"Base.ini");
    return path;
  }();
  return name;
}

// Console variables the library configures for every program; the console registry checks
// at start-up that configuration reaches it.
const char16* BuiltInBaseFileText() {
  return u"[ConsoleVariables]\r\n"
         u"console.ConfigCheckFirst=1\r\n"
         u"console.ConfigCheckAdopted=1\r\n";
}

// Serves both directions: SaveBinaryCache passes a writer and ReadCache a reader, so the order of
// these calls is the cache format. A cache written before a change to that order would be read
// wrongly after it.
void IniStore::SerializeBinaryCache(SerialStream& stream) {
  SerializeIniStore(stream, *this);
  for (int32 i = 1; i <= 13; ++i) stream << GlobalIniFileNames[i];
  stream << GlobalIniFileNames[0];
}

void IniStore::SaveBinaryCache(const char16* fileName) {
  GrowableArray<uint8> bytes;
  {
    // The inner scope ends the writer before its bytes go to the file.
    MemoryWriterStream writer(bytes);
    writer.SetPersistent(true);
    SerializeBinaryCache(writer);
  }
  SaveBytesToFile(bytes.Data(), bytes.Count(), fileName);
}

bool LoadGlobalIniFile(WideString& outFileName, const char16* baseName, const char16* platformName,
                       bool forceReload, const char16* generatedDirectory) {
  outFileName = GetSavedConfigFilePath(baseName, platformName, generatedDirectory);
  IniStore* store = GlobalConfigStore;
  KEEL_CHECK_MSG(store != nullptr, "global configuration files are loaded into the global store");
  // A file already held counts as loaded without a look at its sections. outFileName is set before
  // this return, so the caller gets the name either way.
  if (!forceReload && store->files.Contains(outFileName)) return true;
  WideString firstDirectory = LibraryConfigDirectory();
  WideString secondDirectory = ApplicationConfigDirectory();
  // A reload keeps the directories the earlier document recorded, where they are not empty. They
  // are taken before Add puts a new document under the file name.
  if (forceReload) {
    if (const IniDocument* previous = store->FindFileByName(NameValue::FromText(baseName))) {
      if (!previous->firstDirectory.IsEmpty()) firstDirectory = previous->firstDirectory;
      if (!previous->secondDirectory.IsEmpty()) secondDirectory = previous->secondDirectory;
    }
  }
  IniDocument* document = store->files.Add(outFileName, std::make_unique<IniDocument>())->get();
  return LoadConfigDocument(*document, baseName, firstDirectory.Chars(), secondDirectory.Chars(), true,
                            platformName, true, generatedDirectory);
}

namespace {

bool ReadCache(const WideString& cacheFile) {
  GrowableArray<uint8> bytes;
  if (!LoadFileToBytes(cacheFile.Chars(), &bytes)) return false;
  MemoryReaderStream reader(bytes);
  reader.SetPersistent(true);
  GlobalConfigStore = new IniStore(1);
  GlobalConfigStore->SerializeBinaryCache(reader);
  if (reader.HasError()) {
    // A damaged cache is not used: the store starts again from the files.
    KEEL_LOG(InitLog, 2, u"The configuration cache %s is damaged; the configuration files are read instead",
             cacheFile.Chars());
    // Origin 1 keeps the store from writing back, so deleting it cannot put half-read documents
    // over the ini files.
    GlobalConfigStore->origin = 1;
    delete GlobalConfigStore;
    GlobalConfigStore = nullptr;
    // Names read before the error would otherwise stay, even for indexes the ordinary start does
    // not load, such as 1 to 5.
    for (WideString& name : GlobalIniFileNames) name.Clear();
    return false;
  }
  return true;
}

}  // namespace

void InitializeConfigStore() {
  KEEL_CHECK_MSG(GlobalConfigStore == nullptr, "the configuration store is initialised once");
  WideString cacheFile;
  if (CommandLineSwitchValue(CurrentCommandLine(), kConfigCacheSwitch, &cacheFile)) {
    // A damaged cache logs twice, once in ReadCache and once below; a file that cannot be opened
    // logs only below. Both then go on to the ordinary start.
    if (ReadCache(cacheFile)) {
      GlobalConfigStore->readyForUse = 1;
      ConfigReadyCallbacks().Broadcast();
      return;
    }
    KEEL_LOG(InitLog, 4, u"The configuration cache %s could not be read", cacheFile.Chars());
  }

  GlobalConfigStore = new IniStore(0);
  const WideString generated = GeneratedConfigDirectory();
  // An empty name and "None" in any letter case both count as no application, and then a missing
  // main file does not stop the start.
  const bool named = ApplicationName[0] != 0 && StringCompareNoCase(ApplicationName, kNoneWord) != 0;
  const bool forceReload = named && MainFileRequiredFlag != 0;
  const bool loaded =
      LoadGlobalIniFile(GlobalIniFileNames[0], kGlobalIniBaseNames[0], nullptr, forceReload, generated.Chars());
  if (named && MainFileRequiredFlag != 0 && !loaded) {
    WideString message(u"The configuration file ");
    message.AppendUnits(GlobalIniFileNames[0].Chars(), GlobalIniFileNames[0].Len());
    message.AppendUnits(u" is missing or empty.", 21);
    SetApplicationName(nullptr);
    if (UnattendedRunFlag == 0) {
      // There are no message boxes here: the message goes to the log at the error level.
      KEEL_LOG(InitLog, 2, u"%s", message.Chars());
      std::exit(1);
    }
    KEEL_LOG_FATAL(InitLog, u"%s", message.Chars());
  }
  // The results are ignored here: only the main file can end the start.
  for (int32 index : {11, 10, 6, 7, 8, 9, 13, 14, 15, 12}) {
    LoadGlobalIniFile(GlobalIniFileNames[index], kGlobalIniBaseNames[index], nullptr, false, generated.Chars());
  }
  GlobalConfigStore->readyForUse = 1;
  ConfigReadyCallbacks().Broadcast();
}

}  // namespace keel

namespace keel {

void ShutdownConfigStore() {
  IniStore* store = GlobalConfigStore;
  // The global pointer is cleared first, so code that runs during the delete finds no store
  // instead of one half destroyed.
  GlobalConfigStore = nullptr;
  delete store;
  // The names go with the store: a name kept into a later start would have a reader find that
  // file by it before it is loaded, read the saved copy alone, and the load then see the file
  // as loaded and give it no layers.
  for (WideString& name : GlobalIniFileNames) name.Clear();
  StopCommandStartedRecorders();
}

}  // namespace keel

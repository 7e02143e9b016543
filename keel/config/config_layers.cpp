/*
 * Builds a configuration document from layered files and keeps it in step with them.
 * LoadConfigDocument finds the saved file, has BuildLayerHierarchy list the candidate layer files,
 * and passes both to LoadIniLayers, which reads the layers into the document's baseline and the
 * saved file into the document itself, then reconciles the two by version and switches. A
 * write-back load next compares the baseline with a snapshot of the previous one, so that sections
 * whose defaults changed replace the user's. Reloading repeats this in a separate document and
 * publishes it to the store once it holds usable settings. Later steps depend on the document's
 * directories, name and baseline being set first.
 */
#include "keel/config/config_layers.h"

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_to_number.h"
#include "keel/config/application_name.h"
#include "keel/config/config_file_io.h"
#include "keel/config/config_file_text.h"
#include "keel/config/config_words.h"
#include "keel/config/console_from_config.h"
#include "keel/config/ini_loading.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_text.h"
#include "keel/config/ini_writer.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/console_output.h"
#include "keel/platform/file_path.h"
#include "keel/platform/user_directories.h"

namespace keel {
namespace {

// Layer flags: for expansion 0 a command-line switch may replace the path; one file only.
constexpr uint32 kLayerSwitchReplaces = 1;
// A row with this bit is resolved with an empty platform name and listed once, without the
// extension directories or platform variants.
constexpr uint32 kLayerSingleFile = 4;

// The row's position in kLayers is the layer number handed to AddStaticLayer, so moving a row
// changes its place in the hierarchy.
struct LayerRow {
  const char16* name;
  const char16* pathTemplate;
  uint32 flags;
};

// Placeholders of the templates. {BASE}, {APPNAME} and {USERDIR} are replaced first; the
// seven directory and platform placeholders by ResolveLayerFilePath.
constexpr const char16* kBasePlaceholder = u"{BASE}";
constexpr const char16* kAppNamePlaceholder = u"{APPNAME}";
constexpr const char16* kUserDirPlaceholder = u"{USERDIR}";
// BuildLayerHierarchy only looks for this one and leaves it in the path: its presence decides
// whether the related platforms get files of their own.
constexpr const char16* kPlatformPlaceholder = u"{PLATFORM}";

// For the base name Demo the second row reads BaseDemo.ini and the fourth DefaultDemo.ini. The
// loop in BuildLayerHierarchy repeats the row count as a literal 9, so the two must change
// together.
constexpr LayerRow kLayers[9] = {
    {u"LibraryBase", u"{FIRSTDIR}Base.ini", kLayerSingleFile},
    {u"LibraryDefault", u"{FIRSTDIR}Base{BASE}.ini", 0},
    {u"LibraryPlatform", u"{FIRSTPLATFORMDIR}Base{PLATFORM}{BASE}.ini", 0},
    {u"ApplicationDefault", u"{SECONDDIR}Default{BASE}.ini", kLayerSwitchReplaces},
    {u"ApplicationGenerated", u"{SECONDDIR}Generated{BASE}.ini", 0},
    {u"ApplicationPlatform", u"{SECONDPLATFORMDIR}{PLATFORM}{BASE}.ini", 0},
    {u"UserLibrary", u"{USERDIR}Library{BASE}.ini", kLayerSingleFile},
    {u"UserApplication", u"{USERDIR}{APPNAME}/{BASE}.ini", kLayerSingleFile},
    {u"UserPlatform", u"{USERDIR}{APPNAME}/{PLATFORM}{BASE}.ini", 0},
};

// A null find1 marks the row that takes the path as it is; a null find2 means that there is just
// one replacement to make.
struct ExpansionRow {
  const char16* find1;
  const char16* replace1;
  const char16* find2;
  const char16* replace2;
};

// Expansion 0 is the layer itself; the others read the same file names from the extension
// directories.
constexpr ExpansionRow kExpansions[6] = {
    {nullptr, nullptr, nullptr, nullptr},
    {u"{FIRSTDIR}", u"{FIRSTEXTRADIR}", nullptr, nullptr},
    {u"{SECONDDIR}", u"{SECONDEXTRADIR}", nullptr, nullptr},
    {u"{FIRSTPLATFORMDIR}", u"{FIRSTEXTRADIR}platforms/", nullptr, nullptr},
    {u"{SECONDPLATFORMDIR}", u"{SECONDEXTRADIR}platforms/", nullptr, nullptr},
    {u"{FIRSTDIR}", u"{FIRSTEXTRADIR}restricted/", u"{SECONDDIR}", u"{SECONDEXTRADIR}restricted/"},
};

// The order counts: these names take platform indexes 0 and 1, ahead of the platform itself at 2.
constexpr const char16* kRelatedLinux64[] = {u"Unix", u"Linux"};

// An empty directory stays empty, as a slash added to it would turn it into the root directory.
WideString WithSlash(WideString directory) {
  if (!directory.IsEmpty() && !directory.EndsWith(u"/", CaseMode::Sensitive)) directory.AppendChar(u'/');
  return directory;
}

// The full, normal form of a directory, ending with '/'; empty stays empty.
WideString FullDirectory(const char16* directory) {
  // Without this test an absent directory would become the base directory through the relative
  // branch below.
  if (directory == nullptr || directory[0] == 0) return WideString();
  WideString path(directory);
  // A relative directory is taken from the base directory, not from the process's working
  // directory.
  if (path.Chars()[0] != u'/') {
    WideString full = GetBaseDirectory();
    full.AppendPath(path);
    path = std::move(full);
  }
  // The slash is added after the normalization, so the result ends in one whatever form the
  // normalization leaves.
  return WithSlash(NormalizeFilePath(path.Chars()));
}

// The fallback keeps {APPNAME} from becoming an empty folder name, which would put the
// application's user files directly in the user directory.
WideString ApplicationNameText() {
  return ApplicationName[0] != 0 ? WideString(ApplicationName) : WideString(u"Keel");
}

}  // namespace

namespace {
// One switch for the whole process, read by LoadConfigDocument. While set, it holds back the
// snapshot comparison as well as the write of the saved file.
bool writeBackSuppressed = false;
}  // namespace

void SetConfigWriteBackSuppressed(bool suppressed) { writeBackSuppressed = suppressed; }

// Returns the number of names and points *out at a static array that the caller must not free; for
// a platform without relatives the count is 0 and *out is null.
int32 RelatedPlatformNames(const WideString& platformName, const char16* const** out) {
  if (WideString::Equals(platformName, WideString(kDefaultPlatformName), true)) {
    *out = kRelatedLinux64;
    return 2;
  }
  *out = nullptr;
  return 0;
}

WideString LibraryConfigDirectory() {
  WideString directory = GetBaseDirectory();
  directory.AppendPath(u"config/library/");
  return directory;
}

WideString ApplicationConfigDirectory() {
  WideString directory = GetBaseDirectory();
  directory.AppendPath(u"config/");
  return directory;
}

// ReloadConfigDocument falls back to this directory when neither the document nor the store's
// document of that name recorded one.
WideString GeneratedConfigDirectory() {
  WideString directory = UserConfigDirectory();
  directory.AppendPath(u"saved/");
  return directory;
}

// Fills in the placeholders BuildLayerHierarchy left. With the first directory /k/ and the
// platform Linux, {FIRSTPLATFORMDIR}Base{PLATFORM}Demo.ini becomes
// /k/platforms/Linux/BaseLinuxDemo.ini. An empty platform name suits only templates without
// platform placeholders.
WideString ResolveLayerFilePath(const WideString& pathTemplate, const WideString& platformName,
                                const char16* firstDirectory, const char16* secondDirectory) {
  WideString firstPlatform(firstDirectory);
  firstPlatform.AppendPath(u"platforms/");
  firstPlatform.AppendPath(platformName);
  firstPlatform = WithSlash(std::move(firstPlatform));
  WideString secondPlatform(secondDirectory);
  secondPlatform.AppendPath(u"platforms/");
  secondPlatform.AppendPath(platformName);
  secondPlatform = WithSlash(std::move(secondPlatform));
  WideString firstExtra = UserConfigDirectory();
  firstExtra.AppendPath(u"extensions/library/");
  WideString secondExtra = UserConfigDirectory();
  secondExtra.AppendPath(u"extensions/application/");

  WideString out(pathTemplate);
  // The table borrows the character buffers of the strings above, so these must stay unmodified
  // until the loop has finished.
  const struct {
    const char16* placeholder;
    const char16* text;
  } replacements[] = {
      {u"{FIRSTDIR}", firstDirectory != nullptr ? firstDirectory : u""},
      {u"{FIRSTPLATFORMDIR}", firstPlatform.Chars()},
      {u"{SECONDDIR}", secondDirectory != nullptr ? secondDirectory : u""},
      {u"{SECONDPLATFORMDIR}", secondPlatform.Chars()},
      {kPlatformPlaceholder, platformName.Chars()},
      {u"{FIRSTEXTRADIR}", firstExtra.Chars()},
      {u"{SECONDEXTRADIR}", secondExtra.Chars()},
  };
  for (const auto& replacement : replacements) {
    out.ReplaceInPlace(replacement.placeholder, replacement.text, CaseMode::Insensitive);
  }
  return NormalizeFilePath(out.Chars());
}

// Lists the files a document could be built from, without looking whether they exist; LoadLayers
// does that. The entries are added to the hierarchy already in the document, so a caller that
// rebuilds one must empty it first, as ReloadConfigDocument does.
void IniDocument::BuildLayerHierarchy(IniDocument* document, const char16* baseName, const char16* platformName,
                                      const char16* firstDirectory, const char16* secondDirectory) {
  // The addresses are compared, not the texts: a caller may pass the document's own buffer, and
  // then there is nothing to copy.
  if (firstDirectory != document->firstDirectory.Chars()) document->firstDirectory = WideString(firstDirectory);
  if (secondDirectory != document->secondDirectory.Chars()) document->secondDirectory = WideString(secondDirectory);
  // The directory is checked as it is stored, because later loads take it from the document. An
  // empty directory fails here too.
  KEEL_CHECK_MSG(document->firstDirectory.EndsWith(u"/", CaseMode::Insensitive),
                 "the first configuration directory does not end with a separator");
  KEEL_CHECK_MSG(document->secondDirectory.EndsWith(u"/", CaseMode::Insensitive),
                 "the second configuration directory does not end with a separator");
  // The document keeps the directories as given, while the layer paths are made from these full
  // forms.
  const WideString first = FullDirectory(document->firstDirectory.Chars());
  const WideString second = FullDirectory(document->secondDirectory.Chars());
  const WideString platform(platformName != nullptr ? platformName : kDefaultPlatformName);
  const WideString base(baseName);
  const WideString appName = ApplicationNameText();
  const WideString userDir = UserConfigDirectory();

  for (int32 layer = 0; layer < 9; ++layer) {
    const LayerRow& row = kLayers[layer];
    WideString path(row.pathTemplate);
    path.ReplaceInPlace(kBasePlaceholder, base.Chars(), CaseMode::Sensitive);
    path.ReplaceInPlace(kAppNamePlaceholder, appName.Chars(), CaseMode::Sensitive);
    path.ReplaceInPlace(kUserDirPlaceholder, userDir.Chars(), CaseMode::Sensitive);
    // This has to be asked before ResolveLayerFilePath fills the placeholder in.
    const bool hasPlatform = path.Contains(kPlatformPlaceholder, CaseMode::Insensitive);
    if ((row.flags & kLayerSingleFile) != 0) {
      WideString fileName = ResolveLayerFilePath(path, WideString(), first.Chars(), second.Chars());
      document->hierarchy.AddStaticLayer({std::move(fileName), 0, WideString()}, layer, 0, 0);
      continue;
    }
    for (int32 expansion = 0; expansion < 6; ++expansion) {
      const ExpansionRow& step = kExpansions[expansion];
      WideString expanded;
      if (step.find1 == nullptr) {
        expanded = path;
      } else {
        // A row without the directory this expansion replaces would come out unchanged and be
        // listed a second time. The ApplicationDefault row, for example, holds {SECONDDIR} and so
        // takes expansions 0, 2 and 5.
        if (!path.Contains(step.find1, CaseMode::Insensitive) &&
            (step.find2 == nullptr || !path.Contains(step.find2, CaseMode::Insensitive))) {
          continue;
        }
        expanded = path.Replace(step.find1, step.replace1, CaseMode::Sensitive);
        if (step.find2 != nullptr) expanded.ReplaceInPlace(step.find2, step.replace2, CaseMode::Sensitive);
      }
      if (expanded.IsEmpty()) continue;
      // For the base name Demo the switch is DefaultDemoIni. It stands in for the application's
      // own file; the extension directories' files of the same layer are still listed.
      if ((row.flags & kLayerSwitchReplaces) != 0 && expansion == 0) {
        WideString switchName(u"Default");
        switchName.AppendUnits(base.Chars(), base.Len());
        switchName.AppendUnits(u"Ini", 3);
        CommandLineSwitchValue(CurrentCommandLine(), switchName.Chars(), &expanded);
      }
      const char16* const* related = nullptr;
      // A path without {PLATFORM} would give the same file for each related name, so it gets a
      // single pass.
      const int32 relatedCount = hasPlatform ? RelatedPlatformNames(platform, &related) : 0;
      KEEL_CHECKF(relatedCount + 1 < 99, "%d related platforms", relatedCount);
      // The bound is inclusive because the last pass is the platform itself. On the default
      // platform the passes are Unix, Linux and the platform, so the LibraryPlatform row, which
      // takes expansions 0 and 3, lists six files.
      for (int32 index = 0; index <= relatedCount; ++index) {
        const WideString variant = index < relatedCount ? WideString(related[index]) : platform;
        WideString fileName = ResolveLayerFilePath(expanded, variant, first.Chars(), second.Chars());
        document->hierarchy.AddStaticLayer({std::move(fileName), 0, WideString()}, layer, expansion, index);
      }
    }
  }
}

// For Demo, a DemoIni switch on the command line wins; otherwise the path is the generated
// directory, the platform's folder and Demo.ini. A null platform name means the default platform.
WideString GetSavedConfigFilePath(const char16* baseName, const char16* platformName,
                                  const char16* generatedDirectory) {
  WideString switchName(baseName);
  switchName.AppendUnits(u"Ini", 3);
  WideString path;
  if (!CommandLineSwitchValue(CurrentCommandLine(), switchName.Chars(), &path)) {
    const WideString base(baseName);
    // A base name that already contains the generated directory is taken as a whole path, with no
    // platform folder or extension added.
    if (generatedDirectory != nullptr && generatedDirectory[0] != 0 &&
        base.Contains(generatedDirectory, CaseMode::Insensitive)) {
      path = base;
    } else {
      path = WideString(generatedDirectory);
      path.AppendPath(platformName != nullptr ? platformName : kDefaultPlatformName);
      path.AppendPath(base);
      path.AppendUnits(u".ini", 4);
    }
  }
  return NormalizeFilePath(path.Chars());
}

// Applies the files that exist to target, in the hierarchy's order. True does not mean that
// anything was read: an empty hierarchy, or one with no optional file present, also gives true and
// leaves target alone. False means a required file is missing, and target may then hold the
// settings of the files before it.
bool LoadLayers(const IniFileHierarchy& hierarchy, IniDocument* target) {
  if (hierarchy.layers.Count() == 0) return true;
  bool anyOptionalPresent = false;
  for (const auto& layer : hierarchy.layers) {
    // The required files do not count here: alone they do not make the layers worth loading.
    if (layer.value.required == 0 && ConfigFileExists(layer.value.fileName.Chars())) {
      anyOptionalPresent = true;
      break;
    }
  }
  if (!anyOptionalPresent) return true;
  // The list passed in may belong to target, so the loop runs over a copy. Target receives it only
  // after the last file, and an early return leaves its hierarchy as it was.
  IniFileHierarchy copy(hierarchy);
  for (const auto& layer : copy.layers) {
    if (layer.key < 0) continue;
    if (!ConfigFileExists(layer.value.fileName.Chars())) {
      if (layer.value.required != 0) return false;
      continue;
    }
    ProcessIniFile(layer.value.fileName, target, layer.key != 0);
  }
  target->hierarchy = std::move(copy);
  return true;
}

namespace {

// The -1 for a missing version makes a saved file without one older than defaults of version 0 or
// above.
int32 ReadVersion(const IniDocument& document) {
  const WideString* text = document.FindValueText(kVersionSection, kVersionKey);
  return text != nullptr ? TextToInt32(text->Chars()) : -1;
}

// Asked separately because ReadVersion's -1 does not tell a missing version from a stored -1.
bool HasVersion(const IniDocument& document) { return document.FindValueText(kVersionSection, kVersionKey) != nullptr; }

}  // namespace

// Brings the saved settings and the layers together in the document. The result tells
// LoadConfigDocument whether to write the saved file: false when a required layer is missing or
// there are no settings at all, true otherwise, even if nothing was added.
bool LoadIniLayers(IniDocument* document, const WideString& savedFileName, const IniFileHierarchy& hierarchy) {
  IniDocument* baseline = document->baselineDocument.get();
  KEEL_CHECK_MSG(baseline != nullptr, "layered loading needs the document's baseline");
  // LoadConfigDocument passes the document's own hierarchy, which LoadLayers replaces when the
  // layers are applied to the document below; the copy outlives that.
  const IniFileHierarchy layers(hierarchy);
  if (!LoadLayers(layers, baseline)) return false;
  LoadIniFileIfPresent(savedFileName, document);
  document->NoteSectionsRemovedByLines();
  // The overrides come after the saved file so that they win over it, and so that the values they
  // displace are the saved ones.
  ApplyCommandLineOverrides(*document, savedFileName);

  bool refresh = false;
  for (const auto& named : document->sections) {
    if (WideString::Equals(named.key, WideString(kRefreshMarkerSection), true) ||
        WideString::Equals(named.key, WideString(kRefreshMarkerSectionShort), true)) {
      refresh = true;
      KEEL_LOG(InitLog, 3, u"The saved configuration %s asks for its layers to be applied again", savedFileName.Chars());
      break;
    }
  }
  const int32 savedVersion = ReadVersion(*document);
  bool outdated = false;
  int32 baseVersion = -1;
  // Defaults without a version never make a saved file outdated. With defaults at version 3, a
  // saved version 2 is outdated, and so is a saved file that is absent or has no version, which
  // counts as -1.
  if (HasVersion(*baseline)) {
    baseVersion = ReadVersion(*baseline);
    if (savedVersion < baseVersion) {
      outdated = true;
      KEEL_LOG(InitLog, 5, u"The saved configuration %s is older than its defaults", savedFileName.Chars());
    } else if (savedVersion > baseVersion) {
      KEEL_LOG(InitLog, 3, u"The saved configuration %s is newer than its defaults", savedFileName.Chars());
    }
  }
  if (!refresh && CommandLineHasSwitch(CurrentCommandLine(), kLayerRefreshSwitch)) refresh = true;
  bool addMissing = false;
  // Unless the prompt switch asks the user, new default entries are added by default. An outdated
  // document does not need them, as it is rebuilt from the layers below.
  if (!refresh) {
    if (CommandLineHasSwitch(CurrentCommandLine(), kMergePromptSwitch)) {
      WideString question(u"Add the new default settings to ");
      question.AppendUnits(savedFileName.Chars(), savedFileName.Len());
      question.AppendChar(u'?');
      addMissing = ConsoleYesNoPrompt(question.Chars());
    } else {
      addMissing = !outdated;
    }
  }
  // With no settings on either side, returning false keeps an empty saved file from being written.
  if (!document->HasAnySection() && !baseline->HasAnySection()) return false;

  if (refresh || outdated) document->removedSections.Clear();  // the layers are applied again
  // The layers are applied over the sections the document already has, which are not cleared here
  // as they are for an outdated document.
  if (refresh) {
    const bool loaded = LoadLayers(layers, document);
    // This destroys the old baseline, so the local pointer baseline must not be used after it. The
    // new one is a copy of the document with the layers applied.
    document->baselineDocument = std::make_unique<IniDocument>(*document);
    document->changed = 1;
    return loaded;
  }
  if (outdated) {
    IniDocument kept;
    GrowableArray<WideString> preserved;
    // The defaults name the sections that outlive the rebuild. The names are read from the
    // baseline and the sections copied aside now, because the steps below clear the document and
    // replace the baseline.
    if (const IniSection* versionSection = baseline->FindSection(WideString(kVersionSection))) {
      versionSection->MultiFindTexts(NameValue::FromText(kPreservedSectionsKey), &preserved, true);
    }
    for (const WideString& name : preserved) {
      if (const IniSection* section = document->FindSection(name)) kept.sections.EmplaceCopy(name, *section);
    }
    document->sections.Clear();
    const bool loaded = LoadLayers(layers, document);
    document->baselineDocument = std::make_unique<IniDocument>(*document);
    document->changed = 1;
    IniSection* versionSection = document->FindOrAddSection(WideString(kVersionSection));
    const NameValue versionKey = NameValue::FromText(kVersionKey);
    // The rebuilt document must carry a version, or the next load would read -1 and find the saved
    // file outdated again.
    if (versionSection->FindFirst(versionKey) == nullptr) {
      WideString text;
      text.AppendInt(baseVersion);
      versionSection->AddMoved(versionKey, SettingValue(std::move(text)));
    }
    // The kept entries go in after the new baseline was copied, so they count as the document's
    // own and not as defaults. They join whatever the layers gave the section.
    for (const auto& named : kept.sections) {
      IniSection* section = document->FindOrAddSection(named.key);
      for (const auto& entry : named.value.entries) section->Add(entry.key, entry.value);
    }
    return loaded;
  }
  if (addMissing) {
    IniDocument::AddMissingEntries(document, baseline);
    document->changed = 1;
  }
  return true;
}

// With useHierarchy the document is built from layers and a saved file; without it, one file is
// read and the first directory, the platform and the write-back arguments play no part. Returns
// whether the document has any section, which is not the same as the result of LoadIniLayers.
bool LoadConfigDocument(IniDocument& document, const char16* baseName, const char16* firstDirectory,
                        const char16* secondDirectory, bool useHierarchy, const char16* platformName,
                        bool allowWriteBack, const char16* generatedDirectory) {
  if (useHierarchy) {
    const WideString savedFileName = GetSavedConfigFilePath(baseName, platformName, generatedDirectory);
    IniDocument::BuildLayerHierarchy(&document, baseName, platformName, firstDirectory, secondDirectory);
    if (generatedDirectory != document.generatedDirectory.Chars()) {
      document.generatedDirectory = WideString(generatedDirectory);
    }
    // LoadIniLayers requires a baseline, and a new one keeps the values of an earlier load out of
    // this one.
    document.baselineDocument = std::make_unique<IniDocument>();
    const bool changedOnLoad = LoadIniLayers(&document, savedFileName, document.hierarchy);
    // The name must be set before the snapshot is compared, since the snapshot's file is named
    // after it.
    document.name = NameValue::FromText(baseName);
    // A load that may not write also leaves the snapshot alone; otherwise it would use up a change
    // of defaults that the saved file has not taken in yet.
    if (allowWriteBack && !writeBackSuppressed && !CommandLineHasSwitch(CurrentCommandLine(), kSharedProcessSwitch)) {
      // The revert comes before the write, so the file saved next already holds the changed
      // defaults.
      RevertSectionsChangedInBaseline(document);
      if (changedOnLoad) WriteDocument(document, savedFileName, WideString());
    }
  } else {
    // The parts are joined without a separator, so the second directory must end with a slash.
    WideString fileName(secondDirectory);
    fileName.AppendUnits(baseName, WideString(baseName).Len());
    fileName.AppendUnits(u".ini", 4);
    LoadIniFileIfPresent(fileName, &document);
    document.name = NameValue::FromText(baseName);
  }
  return document.HasAnySection();
}

// Empties the document and loads it again with write-back off, so neither the saved file nor the
// snapshot is touched.
bool ReloadConfigDocument(IniDocument& document, const char16* baseName, bool useHierarchy,
                          const char16* platformName) {
  WideString first = LibraryConfigDirectory();
  WideString second = ApplicationConfigDirectory();
  WideString generated = GeneratedConfigDirectory();
  // The directories the document was loaded from: its own, else those of the store's document
  // of that name. The saved file comes from where it was found, or every setting it holds
  // would revert, and the next save would write the layers' values over them.
  auto takeDirectories = [&](const IniDocument& from) {
    // Each directory is taken on its own, so one that was not recorded keeps the choice made
    // before it.
    if (!from.firstDirectory.IsEmpty()) first = from.firstDirectory;
    if (!from.secondDirectory.IsEmpty()) second = from.secondDirectory;
    if (!from.generatedDirectory.IsEmpty()) generated = from.generatedDirectory;
  };
  if (useHierarchy && GlobalConfigStore != nullptr) {
    if (const IniDocument* held = GlobalConfigStore->FindFileByName(NameValue::FromText(baseName))) {
      takeDirectories(*held);
    }
  }
  // Called last so that the document's own directories override those of the store's document.
  takeDirectories(document);
  // The directories were copied out above, so the document can be emptied. The hierarchy goes as
  // well, because BuildLayerHierarchy adds to what it finds.
  document.sections.Clear();
  document.hierarchy = IniFileHierarchy();
  return LoadConfigDocument(document, baseName, first.Chars(), second.Chars(), useHierarchy, platformName, false,
                            generated.Chars());
}

namespace {

// A document built from the layers of its base name; any other (a file read plainly, a document
// given to the store) has only its own file.
bool IsLayeredDocument(const IniDocument& document) {
  return !document.name.IsNone() && document.hierarchy.layers.Count() > 0;
}

}  // namespace

// Reloads the store's documents one by one; a document that fails a test keeps its settings and
// the loop goes on. Without a store it returns at once and the callbacks are not called.
void ReloadAllConfigDocuments() {
  IniStore* store = GlobalConfigStore;
  if (store == nullptr) return;
  GrowableArray<WideString> fileNames;
  GrowableArray<IniDocument*> documents;
  store->GetDocuments(&fileNames, &documents);
  for (int32 i = 0; i < documents.Count(); ++i) {
    IniDocument& document = *documents[i];
    const WideString& fileName = fileNames[i];
    if (!document.HasAnySection()) continue;
    // What the program set since the last write would be lost by the reload: it is written
    // first, and a document that cannot be written keeps what it holds.
    if (document.editedSinceWrite != 0 && store->origin == 0 && !store->AreFileOperationsDisabled()) {
      IniDocument::WriteToFile(document, fileName);
    }
    // The flag is tested again instead of the write's result: if it is still set, the write was
    // not allowed or did not go through.
    if (document.editedSinceWrite != 0) {
      KEEL_LOG(ConfigLog, 3, u"The configuration file %s holds changes that cannot be written; it is not reloaded",
               fileName.Chars());
      continue;
    }
    // A file deleted or emptied since the load must not take the settings in use with it: the
    // reload goes into a document of its own, which replaces the held one only when it has
    // sections. The held document keeps its address, so pointers into the store stay valid,
    // and readers on other threads see the old contents or the new ones.
    IniDocument fresh;
    bool loaded = false;
    if (IsLayeredDocument(document)) {
      // The directories are handed over because ReloadConfigDocument prefers the document's own,
      // and fresh starts without any.
      fresh.firstDirectory = document.firstDirectory;
      fresh.secondDirectory = document.secondDirectory;
      fresh.generatedDirectory = document.generatedDirectory;
      const WideString baseName = document.name.ToString();
      loaded = ReloadConfigDocument(fresh, baseName.Chars(), true, nullptr);
    } else {
      IniDocument::Read(fresh, fileName);
      fresh.name = document.name;
      loaded = fresh.HasAnySection();
    }
    if (!loaded) {
      KEEL_LOG(ConfigLog, 2, u"The configuration file %s has no sections after it was reloaded; its settings are kept",
               fileName.Chars());
      continue;
    }
    // A saved file that cannot be read now would leave only the layers' values in use.
    if (fresh.writeDisabled != 0 && document.writeDisabled == 0) {
      KEEL_LOG(ConfigLog, 2, u"The configuration file %s cannot be read whole after it was reloaded; its settings are kept",
               fileName.Chars());
      continue;
    }
    // The reload read what the files hold: there is nothing to write back.
    fresh.changed = 0;
    fresh.editedSinceWrite = 0;
    // A document whose writing was disabled before the reload stays that way, even if its file can
    // be read now.
    fresh.writeDisabled = document.writeDisabled;
    store->PublishDocument(document, fresh);
  }
  // The console variables are applied before the callbacks run, so a listener sees them in their
  // reloaded state. Both happen once, after the last document.
  ReapplyRecordedConsoleVariables();
  ConfigReloadedCallbacks().Broadcast();
}

CallbackList<void()>& ConfigReloadedCallbacks() {
  // Built at the first call, so code that registers during static initialization finds it ready.
  static CallbackList<void()> callbacks;
  return callbacks;
}

WideString BaselineSnapshotDirectory() {
  WideString path = UserStateDirectory();
  path.AppendPath(u"snapshots/");
  return path;
}

// The document's name must be set already. A name a/b gives a_b.ini.
WideString BaselineSnapshotPath(const IniDocument& document) {
  WideString path = BaselineSnapshotDirectory();
  // The name is a base name given by code; anything that would leave the folder is cut away.
  WideString name = document.name.ToString();
  name.ReplaceCharInPlace(u'/', u'_', CaseMode::Sensitive);
  name.ReplaceCharInPlace(u'\\', u'_', CaseMode::Sensitive);
  // The slashes are replaced first, so ../x has become .._x by now and ends as _.._x.
  if (name.StartsWith(u".", CaseMode::Sensitive)) name.InsertChar(0, u'_');
  path.AppendUnits(name.Chars(), name.Len());
  path.AppendUnits(u".ini", 4);
  return path;
}

// Writes the layers' values as an INI text for the next RevertSectionsChangedInBaseline to compare
// with. Without a baseline the old snapshot stays. A failed save is only logged, and the next
// comparison then uses the older snapshot.
void SaveBaselineSnapshot(IniDocument& document) {
  if (!document.baselineDocument) return;
  WideString text;
  for (const auto& named : document.baselineDocument->sections) {
    text.AppendChar(u'[');
    text.AppendUnits(named.key.Chars(), named.key.Len());
    text.AppendUnits(u"]\r\n", 3);
    // The raw text is written because the snapshot is read back through IniDocument::Read before
    // it is compared.
    for (const auto& entry : named.value.entries) AppendKeyValueLine(text, entry.key.ToString(), entry.value.rawText);
    text.AppendUnits(u"\r\n", 2);
  }
  const WideString path = BaselineSnapshotPath(document);
  if (!SaveConfigTextToFile(text, path.Chars())) {
    KEEL_LOG(ConfigLog, 3, u"The configuration snapshot %s could not be saved", path.Chars());
  }
}

// Finds the sections whose defaults changed since the last snapshot and puts the new defaults in
// place of the document's. If the snapshot has A=1 in a section, the baseline A=2 and the user A=5
// and B=3, the section ends with A=2 alone.
void RevertSectionsChangedInBaseline(IniDocument& document) {
  if (!document.baselineDocument) return;
  IniDocument snapshot;
  IniDocument::Read(snapshot, BaselineSnapshotPath(document));
  for (const auto& named : document.baselineDocument->sections) {
    const IniSection* before = snapshot.FindSection(named.key);
    // A section missing from the snapshot is new, or there is no snapshot yet; the user's settings
    // in it stay.
    if (before == nullptr || IniSection::Equals(*before, named.value)) continue;
    // The whole section is removed first, so no key of the user's survives beside the new
    // defaults.
    document.sections.Remove(named.key);
    document.sections.EmplaceCopy(named.key, named.value);
    document.ForgetRemovedSection(named.key);
  }
  // Saved last, because saving before the comparison would make the snapshot equal to the baseline
  // and hide every change.
  SaveBaselineSnapshot(document);
}

// Cuts the folder and the last extension: /x/Demo.ini gives Demo and a.b.ini gives a.b. A name
// whose only dot comes first, such as .ini, is kept whole.
WideString ConfigFileCleanName(const WideString& fileName) {
  WideString name(PathFileNamePart(fileName.Chars()));
  const int32 dot = name.Find(u".", CaseMode::Sensitive, ScanDirection::Backward);
  if (dot > 0) name.LeftInPlace(dot);
  return name;
}

namespace {

// The next token of a command line: up to white space outside double quotes.
bool NextCommandLineToken(const char16** cursor, WideString* token) {
  const char16* at = *cursor;
  while (IsWhiteSpace(*at)) ++at;
  // At the end of the line neither the cursor nor the token is changed.
  if (*at == 0) return false;
  const char16* start = at;
  bool quoted = false;
  // The quotes stay in the token, and a quote that is never closed carries it to the end of the
  // line.
  while (*at != 0 && (quoted || !IsWhiteSpace(*at))) {
    if (*at == u'"') quoted = !quoted;
    ++at;
  }
  token->Clear();
  token->AppendUnits(start, static_cast<int32>(at - start));
  *cursor = at;
  return true;
}

// The value an override replaces, kept so that the writer can put it back in the file. A key
// overridden twice displaces the value the first override displaced, not the first override.
void RememberDisplacedValue(const IniDocument& document, CommandLineOverrideRecord& record) {
  for (const CommandLineOverrideRecord& earlier : document.textRecords) {
    if (WideString::Equals(earlier.section, record.section, true) && WideString::Equals(earlier.key, record.key, true)) {
      record.displacedValue = earlier.displacedValue;
      record.hadDisplacedValue = earlier.hadDisplacedValue;
      return;
    }
  }
  const IniSection* section = document.FindSection(record.section);
  NameValue key;
  // When the section or a usable key is missing, the record keeps its defaults and so claims no
  // displaced value.
  if (section == nullptr || !ConfigKeyName(record.key.Chars(), &key)) return;
  if (const SettingValue* value = section->FindFirst(key)) {
    record.displacedValue = value->rawText;
    record.hadDisplacedValue = 1;
  }
}

}  // namespace

// Applies switches such as -ini:Demo=[S]::Name=x,[S]::Other=y to the document whose file is
// Demo.ini. In the first pair the separator is at 3, which gives section S once the brackets are
// removed, key Name and value x. A malformed pair is skipped and the rest still apply.
void ApplyCommandLineOverrides(IniDocument& document, const WideString& fileName) {
  const char16* cursor = CurrentCommandLine();
  if (cursor == nullptr) return;
  // The overrides are no edits to keep: they are applied again at every load.
  const uint8 edited = document.editedSinceWrite;
  const WideString base = ConfigFileCleanName(fileName);
  if (base.IsEmpty()) return;
  WideString prefix(u"-ini:");
  prefix.AppendUnits(base.Chars(), base.Len());
  // The equals sign belongs to the prefix, so a switch for Demo2 does not match Demo.
  prefix.AppendChar(u'=');
  WideString token;
  GrowableArray<WideString> pairs;
  while (NextCommandLineToken(&cursor, &token)) {
    if (!token.StartsWith(prefix, CaseMode::Insensitive)) continue;
    WideString value = token.DropFirst(prefix.Len());
    // The quotes go before the split, so they protect white space but not commas: a comma inside
    // quotes still starts a new pair.
    value.ReplaceInPlace(u"\"", u"", CaseMode::Sensitive);
    value.SplitToArrayMulti(pairs, u",", true);
    for (const WideString& pair : pairs) {
      WideString left;
      WideString right;
      if (!pair.SplitAtDelimiter(WideString(u"="), &left, &right, CaseMode::Insensitive)) continue;
      // The last :: separates the key, so a section name may contain one: a::b::K is key K in
      // section a::b. A position of 0 or below means an empty section name or no separator.
      const int32 separator = left.Find(u"::", CaseMode::Insensitive, ScanDirection::Backward);
      if (separator <= 0) continue;
      CommandLineOverrideRecord record;
      record.fileCleanName = base;
      record.section = left.Left(separator);
      for (const char16* marker : {u"[", u"]", u"'"}) record.section.ReplaceInPlace(marker, u"", CaseMode::Insensitive);
      record.key = left.DropFirst(separator + 2);
      record.value = right;
      // This must precede SetString, which would overwrite the value to be remembered.
      RememberDisplacedValue(document, record);
      if (!IniDocument::SetString(document, record.section.Chars(), record.key.Chars(), record.value.Chars())) continue;
      // Recorded only once set; a later override of the same key finds the displaced value here.
      document.textRecords.Add(record);
    }
  }
  document.editedSinceWrite = edited;
}

}  // namespace keel

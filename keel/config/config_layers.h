// The layer stack of a configuration document and its loading: which ini files make up a
// document (library defaults, application defaults, platform variants, the user's files, each
// with its expansions), where the saved copy of a document lives, and how the saved copy is
// reconciled with the defaults built from the layers.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/config/ini_document.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The library's own platform name, and the names whose files a platform also reads (loaded
// before the platform's own).
inline constexpr const char16* kDefaultPlatformName = u"Linux64";
int32 RelatedPlatformNames(const WideString& platformName, const char16* const** out);

// Directories of the configuration files, each ending with '/': the library's defaults
// (<base>/config/library/), the application's (<base>/config/), and where saved copies of
// documents are written (<user config>/saved/).
WideString LibraryConfigDirectory();
WideString ApplicationConfigDirectory();
WideString GeneratedConfigDirectory();

// Section and keys of the reconciliation: the saved file's version, the sections a new
// version keeps, and the two marker sections that ask for the layers to be applied again.
inline constexpr const char16* kVersionSection = u"ConfigFileVersion";
inline constexpr const char16* kVersionKey = u"Version";
inline constexpr const char16* kPreservedSectionsKey = u"PreserveSection";
inline constexpr const char16* kRefreshMarkerSection = u"RefreshLayers";
inline constexpr const char16* kRefreshMarkerSectionShort = u"ReloadNow";
// Command-line switches: apply the layers over saved copies again; ask before adding
// default keys to an older saved copy.
inline constexpr const char16* kLayerRefreshSwitch = u"RefreshConfig";
inline constexpr const char16* kMergePromptSwitch = u"AskConfigMerge";

// The saved copy of a document: "-<baseName>Ini=<path>" on the command line, else baseName
// itself when it lies in generatedDirectory, else <generatedDirectory><platform>/<baseName>.ini.
WideString GetSavedConfigFilePath(const char16* baseName, const char16* platformName,
                                  const char16* generatedDirectory);

// The file name of one layer: the seven placeholders of the path template replaced.
WideString ResolveLayerFilePath(const WideString& pathTemplate, const WideString& platformName,
                                const char16* firstDirectory, const char16* secondDirectory);

// Combines every layer file into target in slot order (key 0 first); absent optional layers
// are passed over, an absent required one fails the load. When no optional layer exists
// nothing is loaded. On success target's hierarchy becomes hierarchy.
bool LoadLayers(const IniFileHierarchy& hierarchy, IniDocument* target);

// Builds the baseline from the layers, applies the saved file and the command-line
// overrides, then reconciles: a refresh applies the layers again over the saved content; an
// outdated saved file keeps only its preserved sections over fresh defaults; otherwise the
// default keys the saved file lacks are added.
bool LoadIniLayers(IniDocument* document, const WideString& savedFileName, const IniFileHierarchy& hierarchy);

// Builds a document from its base name: the layer hierarchy, the baseline, the saved file.
// With allowWriteBack a document that changed on load is written to its saved file. Without
// useHierarchy the single file <secondDirectory><baseName>.ini is read. True when the
// document has at least one section.
bool LoadConfigDocument(IniDocument& document, const char16* baseName, const char16* firstDirectory,
                        const char16* secondDirectory, bool useHierarchy, const char16* platformName,
                        bool allowWriteBack, const char16* generatedDirectory);

// While set, LoadConfigDocument neither reverts sections nor writes saved files.
void SetConfigWriteBackSuppressed(bool suppressed);

// LoadConfigDocument again for a document of the global store, without writing back: the
// layers from the document's directories and the saved file from the directory it was found in
// (the document's own, else those of the store's document of that name).
bool ReloadConfigDocument(IniDocument& document, const char16* baseName, bool useHierarchy,
                          const char16* platformName);
// Reloads every document of GlobalConfigStore that has sections; a reload that gives none is a
// checked error. Then the recorded console-variable sections are applied again.
void ReloadAllConfigDocuments();
// Told after ReloadAllConfigDocuments has reloaded the documents.
CallbackList<void()>& ConfigReloadedCallbacks();

// The snapshot of a document's baseline, <user state dir>snapshots/<name>.ini: at the next
// load, a section whose defaults changed since the snapshot loses the user's changes.
WideString BaselineSnapshotDirectory();
WideString BaselineSnapshotPath(const IniDocument& document);
void SaveBaselineSnapshot(IniDocument& document);
void RevertSectionsChangedInBaseline(IniDocument& document);

// "-ini:<file>=<Section>:<Key>=<value>,<Section>:<Key>=<value>" on the command line sets
// values of the document whose file's name (without directory and extension) is <file>,
// remembered so that they are not written back.
void ApplyCommandLineOverrides(IniDocument& document, const WideString& fileName);

// The name of a configuration file without its directory and extension.
WideString ConfigFileCleanName(const WideString& fileName);

}  // namespace keel

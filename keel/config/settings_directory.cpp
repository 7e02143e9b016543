/*
 * Works out the settings directory, the base directory text and the path root, and hands out raw
 * character pointers to them. The three share one lock and one store of kept texts, reached
 * through Texts(). The first two are made once, while the path root is remade when its override is
 * set or the configuration's readiness changes. The file functions join a name to the settings
 * directory and leave the reading to the config file calls.
 */
#include "keel/config/settings_directory.h"

#include <deque>

#include "keel/base/lock.h"
#include "keel/config/application_name.h"
#include "keel/config/config_file_io.h"
#include "keel/config/ini_store.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/file_path.h"
#include "keel/platform/user_directories.h"

namespace keel {
namespace {

// Every path text made here, kept until the process ends: callers hold its characters without
// a lock, so a text is never changed or freed once handed out. A few are ever made.
struct PathTexts {
  // Guards the fields below; it is released before a caller reads the characters it was given.
  Lock lock;
  std::deque<WideString> kept;  // growing at its end never moves its elements
  const WideString* settingsDirectory = nullptr;
  const WideString* baseDirectory = nullptr;
  const WideString* pathRoot = nullptr;
  WideString pathRootOverride;
  // Readiness of the configuration when pathRoot was last worked out; a different answer later
  // causes a new one.
  bool pathRootMadeReady = false;
  // True at the start so that the first call fills pathRoot, which is still null.
  bool pathRootStale = true;

  // Keeps a new text, or the one already current when it is equal.
  const WideString* Keep(const WideString* current, WideString&& text) {
    // Reusing an equal text keeps repeated refreshes from adding to kept, and callers go on
    // getting the same pointer.
    if (current != nullptr && WideString::Equals(*current, text, false)) return current;
    kept.push_back(std::move(text));
    return &kept.back();
  }
};

PathTexts& Texts() {
  static PathTexts texts;
  return texts;
}

bool ConfigurationReady() { return GlobalConfigStore != nullptr && GlobalConfigStore->readyForUse != 0; }

WideString SettingsFilePath(const WideString& name) {
  WideString path(SettingsDirectoryPath());
  path.AppendPath(name);
  return path;
}

}  // namespace

const char16* SettingsDirectoryPath() {
  PathTexts& texts = Texts();
  ScopedLock held(texts.lock);
  if (texts.settingsDirectory == nullptr) {
    WideString directory = NormalizeFilePath(UserConfigDirectory().Chars());
    if (!directory.EndsWith(u"/", CaseMode::Sensitive)) directory.AppendChar(u'/');
    texts.settingsDirectory = texts.Keep(nullptr, std::move(directory));
  }
  return texts.settingsDirectory->Chars();
}

bool SettingsFileExists(const WideString& name) { return ConfigFileExists(SettingsFilePath(name).Chars()); }

WideString LoadSettingsFileText(const WideString& name) {
  WideString text;
  // Cleared so that a failed read gives an empty text whatever the load left behind.
  if (!LoadFileToText(SettingsFilePath(name).Chars(), &text)) text.Clear();
  return text;
}

const char16* BaseDirectoryText() {
  PathTexts& texts = Texts();
  ScopedLock held(texts.lock);
  if (texts.baseDirectory == nullptr) {
    WideString directory = GetBaseDirectory();
    if (!directory.EndsWith(u"/", CaseMode::Sensitive)) directory.AppendChar(u'/');
    texts.baseDirectory = texts.Keep(nullptr, std::move(directory));
  }
  return texts.baseDirectory->Chars();
}

const char16* CachedPathRootText() {
  PathTexts& texts = Texts();
  // Asked before the lock is taken, so the configuration store is not consulted while it is held.
  const bool ready = ConfigurationReady();
  ScopedLock held(texts.lock);
  if (texts.pathRootStale || ready != texts.pathRootMadeReady) {
    texts.pathRootMadeReady = ready;
    texts.pathRootStale = false;
    // A set override is used as it stands, with neither the application name nor a separator
    // added.
    WideString root = texts.pathRootOverride;
    if (root.IsEmpty()) {
      root = UserStateDirectory();
      if (ApplicationName[0] != 0) {
        root.AppendPath(ApplicationName);
        root.AppendChar(u'/');
      }
    }
    texts.pathRoot = texts.Keep(texts.pathRoot, std::move(root));
  }
  return texts.pathRoot->Chars();
}

void SetPathRootOverride(const WideString& path) {
  PathTexts& texts = Texts();
  ScopedLock held(texts.lock);
  texts.pathRootOverride = path;
  // Only marks the root; the next CachedPathRootText call makes the new text. Pointers handed out
  // earlier go on showing the old path.
  texts.pathRootStale = true;
}

}  // namespace keel

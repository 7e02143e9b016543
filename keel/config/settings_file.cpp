#include "keel/config/settings_file.h"

#include "keel/base/check.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_writer.h"
#include "keel/platform/user_directories.h"

namespace keel {
namespace {

// The file's path, or false for a sub-directory that would leave the runtime directory.
bool SettingsFilePath(const WideString& subDirectory, WideString* out) {
  KEEL_CHECK_MSG(!subDirectory.IsEmpty(), "a settings file needs a sub-directory");
  if (subDirectory.Chars()[0] == u'/' || subDirectory.Chars()[0] == u'\\') return false;
  GrowableArray<WideString> parts;
  const char16* separators[] = {u"/", u"\\"};
  subDirectory.SplitToArray(parts, separators, 2, true);
  for (const WideString& part : parts) {
    if (WideString::Equals(part, WideString(u".."), false)) return false;
  }
  // The configuration directory persists; the runtime directory is emptied at logout.
  *out = UserConfigDirectory();
  out->AppendPath(subDirectory);
  out->AppendPath(kSettingsFileName);
  return true;
}

struct LoadedFile {
  WideString path;
  IniDocument document;
};

// False for a file that exists but cannot be read (the read marks its document never to be
// written back): nothing is written over it, and no operation may answer as if it were done.
bool Load(const WideString& subDirectory, const WideString& section, LoadedFile* file) {
  KEEL_CHECK_MSG(!section.IsEmpty(), "a settings file value needs a section");
  if (!SettingsFilePath(subDirectory, &file->path)) return false;
  IniDocument::Read(file->document, file->path);
  return file->document.writeDisabled == 0;
}

bool Save(LoadedFile& file) {
  file.document.changed = 1;
  return WriteDocument(file.document, file.path, WideString());
}

}  // namespace

bool SettingsFileRemoveSection(const WideString& subDirectory, const WideString& section) {
  LoadedFile file;
  if (!Load(subDirectory, section, &file)) return false;
  if (file.document.sections.Remove(section) == 0) return false;
  return Save(file);
}

bool SettingsFileRemoveKey(const WideString& subDirectory, const WideString& section, const WideString& key) {
  KEEL_CHECK_MSG(!key.IsEmpty(), "a settings file value needs a key");
  LoadedFile file;
  if (!Load(subDirectory, section, &file)) return false;
  IniSection* found = file.document.FindSection(section);
  NameValue name;
  if (found == nullptr || !ConfigKeyName(key.Chars(), &name)) return false;
  const int32 removed = found->RemoveAllOf(name);
  return Save(file) && removed == 1;
}

bool SettingsFileGetValue(const WideString& subDirectory, const WideString& section, const WideString& key,
                          WideString* out) {
  KEEL_CHECK_MSG(!key.IsEmpty(), "a settings file value needs a key");
  LoadedFile file;
  if (!Load(subDirectory, section, &file)) return false;
  const WideString* text = file.document.FindValueText(section.Chars(), key.Chars());
  if (text == nullptr) return false;
  *out = *text;
  return true;
}

bool SettingsFileSetValue(const WideString& subDirectory, const WideString& section, const WideString& key,
                          const WideString& value) {
  KEEL_CHECK_MSG(!key.IsEmpty(), "a settings file value needs a key");
  LoadedFile file;
  if (!Load(subDirectory, section, &file)) return false;
  NameValue name;
  if (!ConfigKeyName(key.Chars(), &name)) return false;
  IniSection* found = file.document.FindOrAddSection(section);
  *found->FindOrAdd(name, SettingValue()) = SettingValue(WideString(value));
  return Save(file);
}

}  // namespace keel

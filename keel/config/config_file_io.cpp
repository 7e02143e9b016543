/*
 * Decides whether a configuration file exists, asking the hooks before the file service and the
 * built-in base name. A null or empty name is refused before a hook runs.
 */
#include "keel/config/config_file_io.h"

#include "keel/config/config_startup.h"
#include "keel/config/ini_store.h"

#include "keel/files/file_service.h"

namespace keel {

CallbackList<void(const char16*, int32*)>& ConfigFileExistsHooks() {
  static CallbackList<void(const char16*, int32*)> hooks;
  return hooks;
}

bool ConfigFileExists(const char16* fileName) {
  if (fileName == nullptr || fileName[0] == 0) return false;
  int32 counted = 0;
  // One hook raising the count settles it.
  BroadcastIfListened(ConfigFileExistsHooks(), fileName, &counted);
  if (counted > 0) return true;
  return FileService::Get()->HasFile(fileName) ||
         WideString::Equals(WideString(fileName), BuiltInBaseFileName(), false);
}

}  // namespace keel

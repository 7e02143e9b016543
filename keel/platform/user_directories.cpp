/*
 * Builds the per-user directory paths from environment variables, without touching the file
 * system. The four functions share KeelFolder, which picks a base, brings its trailing slashes
 * down to one and appends the library's folder.
 */
#include "keel/platform/user_directories.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "keel/strings/file_text.h"

namespace keel {
namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

WideString FromUtf8(const std::string& text) {
  WideString out;
  TextFromFileBytes(&out, reinterpret_cast<const uint8*>(text.data()), static_cast<int32>(text.size()));
  return out;
}

// The directory of one kind: the variable's value, else home followed by homeSuffix.
WideString KeelFolder(const char* variable, const char* homeSuffix) {
  std::string base;
  const char* value = std::getenv(variable);
  const char* home = std::getenv("HOME");
  if (IsAbsolute(value)) {
    base = value;
  } else if (IsAbsolute(home)) {
    base = std::string(home) + homeSuffix;
  } else {
    // User 1000 gets /tmp/keel-1000/keel/ in the end, whatever the kind of directory.
    base = "/tmp/keel-" + std::to_string(static_cast<unsigned>(getuid()));
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of "/x//" was trimmed to "/x" and gets its slash back; the root already is one.
  if (base != "/") base += '/';
  base += "keel/";
  return FromUtf8(base);
}

}  // namespace

WideString UserConfigDirectory() { return KeelFolder("XDG_CONFIG_HOME", "/.config"); }
WideString UserStateDirectory() { return KeelFolder("XDG_STATE_HOME", "/.local/state"); }
WideString UserCacheDirectory() { return KeelFolder("XDG_CACHE_HOME", "/.cache"); }

WideString UserRuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Tested here first, since KeelFolder would otherwise fall back to the home directory itself,
  // the suffix being empty.
  if (IsAbsolute(runtime)) return KeelFolder("XDG_RUNTIME_DIR", "");
  WideString out = UserCacheDirectory();
  out.AppendFormatted(u"runtime/");
  return out;
}

}  // namespace keel

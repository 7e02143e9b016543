/*
 * Finds the executable's directory through /proc/self/exe and tests paths with stat, converting
 * between UTF-8 and UTF-16 on the way.
 */
#include "keel/platform/base_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {

const WideString& GetBaseDirectory() {
  static const WideString directory = [] {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    int32 end = 0;
    // A failed readlink gives -1, so the loop does not run and end stays 0.
    for (int32 i = 0; i < length; ++i) {
      // One past the last '/': for "/opt/app/run" end becomes 9, which keeps "/opt/app/".
      if (path[i] == '/') end = i + 1;
    }
    if (end == 0) return WideString(u"./");
    char16 units[4096];
    char16* cursor = units;
    Utf8ToUtf16(&cursor, 4095, reinterpret_cast<const uint8*>(path), end);
    return WideString(units, static_cast<int32>(cursor - units));
  }();
  return directory;
}

bool RegularFileExists(const char16* path) {
  if (path == nullptr || path[0] == 0) return false;
  // The extra unit takes in the terminator that stat needs.
  const Utf8ConversionBuffer bytes(path, static_cast<int32>(TextLength(path)) + 1);
  struct stat info;
  return bytes.Data() != nullptr && stat(bytes.Data(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace keel

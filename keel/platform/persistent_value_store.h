// The per-user persistent value store: short texts kept under (store, section, key) across runs,
// one small file per store in the user's configuration directory.
#pragma once

#include "keel/base/types.h"

namespace keel {

// A store is the file <configuration directory>/keel/<store>.ini (the directory is
// $XDG_CONFIG_HOME, else $HOME/.config), UTF-8, with "[section]" and "key=value" lines.
// Store names are letters, digits, '.', '_' and '-', not starting with '.'; sections and keys
// compare ignoring ASCII case. Files bigger than 1 MiB are not read.

// Writes the value into out, cut to capacity - 1 units and terminated, and returns its whole
// length in units (so a caller with too small a buffer retries once); -1 when there is no
// such value or the store cannot be read (out is then left as it was).
int32 ReadPersistentValue(const char16* store, const char16* section, const char16* key,
                          char16* out, int32 capacity);

// Stores the value, keeping everything else in the file. The file is written through a
// temporary file in the same directory (mode 0600) and renamed over the old one, so a crash
// never leaves half a file. False when the store cannot be written, or when a name or the
// value is not storable (empty names, line breaks, '=' in a key, ']' in a section).
bool WritePersistentValue(const char16* store, const char16* section, const char16* key,
                          const char16* value);

}  // namespace keel

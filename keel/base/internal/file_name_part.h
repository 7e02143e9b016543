// The file name at the end of a module or source path, for 8-bit and UTF-16 text alike.
#pragma once

namespace keel {

// The text after the last '/' or '\\', whichever comes later; the whole path without either.
template <class Unit>
const Unit* FileNamePart(const Unit* path) {
  const Unit* name = path;
  for (const Unit* at = path; *at != 0; ++at) {
    if (*at == Unit('/') || *at == Unit('\\')) name = at + 1;
  }
  return name;
}

}  // namespace keel

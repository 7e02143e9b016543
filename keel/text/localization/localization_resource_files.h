// The two localization resource file formats: the table file (every text of one culture with
// the hash of the source it translates; versions 0 to 3 read, 3 written) and the descriptor
// file (the culture a directory's texts are authored in, and its table file name).
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_entry_table.h"

namespace keel {

class SerialStream;

// "KEELLOCTABLE" SUB CR LF NUL and "KEELLOCDESCR" SUB CR LF NUL, as four little-endian words
// (swapped on a byte-swapping stream, like every integer of both formats).
inline constexpr uint32 kEntriesFileMagic[4] = {0x4C45454Bu, 0x54434F4Cu, 0x454C4241u, 0x000A0D1Au};
inline constexpr uint32 kDescriptorFileMagic[4] = {0x4C45454Bu, 0x44434F4Cu, 0x52435345u,
                                                   0x000A0D1Au};
inline constexpr uint8 kLatestLocalizationTableVersion = 3;
// The names of table files, as LoadLocalizationTableDirectory lists them.
inline constexpr const char16* kLocalizationTableFilePattern = u"*.ktexts";
inline constexpr const char16* kDescriptorFileSuffix = u".locdesc";

struct LocalizationDescriptor {
  WideString nativeCulture;  // the culture the directory's texts are authored in
  WideString resourceName;   // the file name of the table files in each culture directory
};

// Merges every entry of the file into the table (each added or replacing entry gets sourceFile
// and priority, by the precedence rule). Counts, lengths and offsets are held to what the
// stream's remaining bytes can hold. False for a version above 3 (nothing added) and at the
// first bad record (a failed read, a count or offset the file cannot hold): entries read
// before it stay, and one error names the file and the offset.
bool ReadLocalizationTableFile(LocalizationEntryTable& table, SerialStream& stream,
                               const PooledTextKey& sourceFile, int32 priority);
// The table as a version-3 file, each distinct text stored once; always true.
bool WriteLocalizationTableFile(const LocalizationEntryTable& table, SerialStream& stream);

// The file wrappers: false when the file cannot be opened (logged at level 5), else the
// reader's or writer's result and the stream's close.
bool LoadLocalizationTableFile(LocalizationEntryTable& table, const WideString& path,
                               int32 priority);
bool SaveLocalizationTableFile(const LocalizationEntryTable& table, const WideString& path);
// Loads every table file of the directory, in listing order; nothing for a missing directory.
void LoadLocalizationTableDirectory(LocalizationEntryTable& table, const WideString& directory,
                                    int32 priority);

// False on a wrong magic (warning), a version other than 0 (error), a failed read, or a
// non-empty name that is not one plain path component (warning); path serves the messages.
bool ReadLocalizationDescriptor(LocalizationDescriptor& out, SerialStream& stream,
                                const WideString& path);
bool WriteLocalizationDescriptor(const LocalizationDescriptor& descriptor, SerialStream& stream);
// Read whole into memory, then parsed from there.
bool LoadLocalizationDescriptorFile(LocalizationDescriptor& out, const WideString& path);
bool SaveLocalizationDescriptorFile(const LocalizationDescriptor& descriptor,
                                    const WideString& path);

// One plain path component: not empty, no '/' or '\', not "." or "..".
bool IsPlainPathComponent(const WideString& name);
// Appends name to path as one component; a name that is not plain is refused with a warning
// naming what it is (path unchanged, false).
bool AppendPlainPathComponent(WideString& path, const WideString& name, const char16* what);

}  // namespace keel

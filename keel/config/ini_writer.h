// Writing documents back: only what differs from the layers below the file (the document's
// baseline) is written, values that came from the command line are left out, and the section
// blocks of an existing file can be kept in place.
#pragma once

#include "keel/config/ini_document.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The whole text of each section block by section name (header included); the empty name
// holds a prefix written at the start of the file.
using PreservedTextMap = HashMap<WideString, WideString>;

// The section whose keys are always written: it holds the version of a saved file.
inline constexpr const char16* kConfigVersionSection = u"ConfigFileVersion";

// Switches: no configuration file is written; a process sharing its configuration with
// another writes only when the second switch is given too.
inline constexpr const char16* kNoConfigWriteSwitch = u"NoConfigWrite";
inline constexpr const char16* kSharedProcessSwitch = u"SharedProcess";
inline constexpr const char16* kSharedProcessSaveSwitch = u"SharedProcessSave";

// Writes the document into fileName when it is changed, not write-disabled and no switch
// forbids it. sectionTexts holds section blocks of an existing file (they are kept unless the
// document rewrites or empties them) and receives the blocks written; sectionOrder names
// the blocks to write first. Sections follow: the prefix, sectionOrder, the sections written
// now in slot order, then the rest by name. A key line of the file being replaced that still
// gives its key's only value is written as the file spells it (bytes that are not UTF-8
// included), so a save changes no line it did not edit. A successful save clears changed.
bool WriteDocumentToFile(IniDocument& document, const WideString& fileName, PreservedTextMap& sectionTexts,
                         const GrowableArray<WideString>& sectionOrder);
// WriteDocumentToFile with prefixText (when not empty) at the start and no kept sections.
bool WriteDocument(IniDocument& document, const WideString& fileName, const WideString& prefixText);
// baseFile read plainly, overlayFile combined over it, the result written to outputFile.
void MergeIniFiles(const char16* baseFile, const char16* overlayFile, const char16* outputFile);

// Whether source holds a value of key equal to text (without case, or both numbers equal as
// 32-bit floats). A null source holds nothing.
bool HasEquivalentValue(const IniSection* source, const NameValue& key, const WideString& text);
// The shortest decimal text that reads back as the same float (double).
WideString FloatSettingText(float value);
WideString DoubleSettingText(double value);

}  // namespace keel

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

// What a save does with a section of the file it replaces that the document does not have and
// writes nothing for: a document read from the file lost it (dropped), or it is one of the
// file's own that a document of other sections is written into (kept, unless the document's
// user removed that section: its lines would give it back at the next load).
enum class SectionsNotInDocument : uint8 { kDropped, kKept };

// Writes the document into fileName when it is changed, not write-disabled and no switch
// forbids it; only what differs from the document's baseline is written. When fileName can
// be read, every line of it the save does not change stays as it is, in its place (comments,
// blank lines, lines the parser ignores, the text before the first header), and the file keeps
// its encoding and line breaks (its first line break for the lines added): a key whose lines
// still read back as its values keeps them; the first line of a changed key takes its new
// lines and its other lines go (a removed key's lines go); keys a section of the file lacks
// follow its last line (before blank lines, and before the comments right above the next
// header, which belong to that header). Sections the file lacks follow its text. sectionTexts
// holds blocks given by the caller (the empty name: a prefix): a block replaces the file's
// blocks of a section the document does not have, and the prefix replaces the file's text
// before its first header. It receives the blocks the document writes for files that lack
// them; sectionOrder names the blocks that go first. The blocks a file lacks follow: the
// prefix, sectionOrder, the sections written now in slot order, then the rest by name. A
// successful save clears changed. A fileName that exists but cannot be read is not written
// over: false, and the document stays changed.
bool WriteDocumentToFile(IniDocument& document, const WideString& fileName, PreservedTextMap& sectionTexts,
                         const GrowableArray<WideString>& sectionOrder,
                         SectionsNotInDocument otherSections = SectionsNotInDocument::kDropped);
// The text WriteDocumentToFile saves for the document over fileText, the text of the file it
// replaces (empty: none), whose first line break is lineBreak; changed and the switches are
// not looked at, and nothing is read or written.
WideString ComposeDocumentText(IniDocument& document, const WideString& fileName, const WideString& fileText,
                               const char16* lineBreak, PreservedTextMap& sectionTexts,
                               const GrowableArray<WideString>& sectionOrder,
                               SectionsNotInDocument otherSections = SectionsNotInDocument::kDropped);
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

// Writing a document's values into an existing file without throwing the rest of that file
// away: a whole document into one of its own layer files, or one key of one section.
#pragma once

#include "keel/base/types.h"
#include "keel/config/config_file_text.h"
#include "keel/config/ini_document.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// One single-key update: the file split around the section, and the section's lines.
struct KeyWriteRequest {
  WideString fileName;
  WideString sectionName;
  WideString key;
  GrowableArray<WideString> values;  // the raw texts of the key's values, in file order
  WideString sectionText;  // the section's lines, header included
  WideString textBefore;   // the file's text before the section
  WideString textAfter;    // the file's text from the next section on
  ConfigTextForm form;     // how the file holds its text: the save writes it back so
};

// Writes the document into fileName (WriteDocumentToFile), keeping the file's sections the
// document does not have in their places; nothing when the file exists but cannot be read.
// With baseName the document's
// hierarchy is rebuilt (from the directories the document was loaded from, the process's when
// it has none) and cut before fileName, and its baseline built from the layers below the file,
// so that only what differs from them is written.
void WriteIntoLayerFile(IniDocument& document, const char16* fileName, const char16* baseName,
                        const char16* platformName);
// Rewrites the lines of key in sectionName of fileName so that the file, read by combining,
// gives the key the document's values, leaving every other line as it was. Every line whose
// key is the key counts, whatever its action or blanks (element-key rules are not values and
// stay): with one value and only plain lines, each line gets the value; otherwise the first
// line becomes the removal of inherited values followed by one added line per value, and the
// others go. The key's lines in later repeats of the section go too. False, with nothing
// written, when the document lacks the key, when no such text reads back as the document
// (element-key rules that would merge the values), when the file exists but cannot be read,
// or when the save fails. Every other line keeps its own line break, the lines written take
// the file's first one, and the file keeps its encoding.
bool UpdateKeyInFile(IniDocument& document, const char16* fileName, const char16* key, const char16* sectionName);

// Fills the three texts from the file; false when the file exists but cannot be read (nothing
// may then be written over it).
bool SplitFileAroundSection(KeyWriteRequest& request);
void RewriteSectionText(KeyWriteRequest& request);
// RewriteSectionText, then the three texts joined and saved; false, without saving, when the
// joined text does not give the key its values.
bool SaveKeyWriteRequest(KeyWriteRequest& request);

}  // namespace keel

// Writing a document's values into an existing file without throwing the rest of that file
// away: a whole document into one of its own layer files, or one key of one section.
#pragma once

#include "keel/base/types.h"
#include "keel/config/ini_document.h"
#include "keel/strings/wide_string.h"

namespace keel {

// One single-key update: the file split around the section, and the section's lines.
struct KeyWriteRequest {
  WideString fileName;
  WideString sectionName;
  WideString key;
  WideString value;
  WideString sectionText;  // the section's lines, header included
  WideString textBefore;   // the file's text before the section
  WideString textAfter;    // the file's text from the next section on
};

// Writes the document into fileName, keeping the file's sections the document does not have
// (and the text before the first section) in their places. With baseName the document's
// hierarchy is rebuilt and cut before fileName, and its baseline built from the layers below
// the file, so that only what differs from them is written.
void WriteIntoLayerFile(IniDocument& document, const char16* fileName, const char16* baseName,
                        const char16* platformName);
// Rewrites the lines of key in sectionName of fileName with the key's most recent value in
// the document, leaving every other line as it was; false when the document lacks the key or
// the save fails.
bool UpdateKeyInFile(IniDocument& document, const char16* fileName, const char16* key, const char16* sectionName);

void SplitFileAroundSection(KeyWriteRequest& request);
void RewriteSectionText(KeyWriteRequest& request);
bool SaveKeyWriteRequest(KeyWriteRequest& request);

}  // namespace keel

// Bringing files into documents: a file's text (from a hook or from disk), one file read
// plainly or combined with its base file, and the stack of layer files of a document.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/config/config_file_text.h"
#include "keel/config/ini_document.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Hooks that may supply a file's text before the disk is asked: (file name, text out) ->
// whether they filled it.
CallbackList<bool(const char16*, WideString*)>& ConfigFileTextHooks();

// The file's text from a hook or from disk (bytes that are not UTF-8 kept as escape units, see
// config_file_text.h); false when neither has it. form, when given, receives how the file
// holds it (a hook's text counts as UTF-8).
bool LoadConfigFileText(const char16* fileName, WideString* text, ConfigTextForm* form = nullptr);

// Reads one file plainly into the document (its sections replaced); a file without text
// leaves it empty. A file that exists but cannot be read leaves the document marked never to
// be written back (as LoadIniFileIfPresent does), so that no save replaces what it holds.
void ReadIniFile(IniDocument& document, const WideString& fileName);
// Applies one file to the document through CombineFile (base file first, then the action
// rules); combine is false for the first layer of a stack and for single files.
void ProcessIniFile(const WideString& fileName, IniDocument* target, bool combine);
// With "-ConfigFileOverride=<file>;<file>..." on the command line, the first listed file
// whose path holds fileName's own name (without case) replaces fileName.
void OverrideConfigFileName(WideString* fileName);
// Applies the file to the document when it exists; when it exists but cannot be read, the
// document is marked never to be written back, and the failure logged.
void LoadIniFileIfPresent(const WideString& fileName, IniDocument* document);

}  // namespace keel

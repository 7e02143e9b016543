// The string-table redirects of the main configuration file: lines of the
// [Localization.StringTableRedirects] section, each either
//   Redirect=(OldTableId=<id>,NewTableId=<id>)
// or
//   Redirect=(TableId=<id>,OldKey="<key>",NewKey="<key>")
// (values bare, or quoted with the escapes of quoted strings).
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// Reads the section of the main configuration file into the redirects of text-table
// references, once at start; a missing section does nothing, a missing configuration store is
// a fatal error. Malformed lines are reported (warning) and skipped.
void LoadStringTableRedirects();
// The same from one section text's values, for hosts and tests: each line's value.
void AddStringTableRedirectLine(const WideString& value);

// The value of the field name=... inside a struct value "(a=1,b="x")": false when the field
// is absent.
bool FindStructValueField(const WideString& structText, const char16* name, WideString* out);

}  // namespace keel

// LocalizationEntryTable: the texts one load of localization data gathers, one entry per text
// identity, and the precedence rule that decides which of two sources keeps an identity.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/key_string_pool.h"

namespace keel {

struct LocalizationEntry {
  WideString text;
  PooledTextKey sourceFile;  // the file the text came from; empty for run-time entries
  uint32 sourceHash = 0;     // StringCrc32 of the source string the text translates
  int32 priority = 0;        // the lower value wins
};

using LocalizationEntryTable = HashMap<TextIdentity, LocalizationEntry, TextIdentityRules>;

// Whether candidate replaces existing (same identity): the lower priority wins; on equal
// priorities the existing entry stays, and when the two differ (source hash, or text) and the
// conflict report is on, one warning names both.
bool LocalizationEntryTakesPrecedence(const PooledTextKey& textNamespace, const PooledTextKey& key,
                                      const LocalizationEntry& existing,
                                      const LocalizationEntry& candidate);

// Adds {text, sourceFile, StringCrc32 of sourceString, priority} under the identity, or
// replaces the entry there when the precedence rule says so.
void AddLocalizationEntry(LocalizationEntryTable& table, const PooledTextKey& textNamespace,
                          const PooledTextKey& key, const WideString& sourceString,
                          const WideString& text, int32 priority, const PooledTextKey& sourceFile);
// The same with the source hash given; the text is moved in when it wins.
void AddLocalizationEntry(LocalizationEntryTable& table, const PooledTextKey& textNamespace,
                          const PooledTextKey& key, uint32 sourceHash, WideString text,
                          int32 priority, const PooledTextKey& sourceFile);

// Room for count more entries, so that adding them neither grows the storage nor rehashes.
void ReserveLocalizationEntries(LocalizationEntryTable& table, int32 count);

// StringCrc32 with seed 0 of a text (the empty text when it has no units).
uint32 LocalizationSourceHash(const WideString& sourceString);

// The conflict report is decided once per process: on with the "-locconflicts" switch, or while
// the host's start-up mode flag is 0 (its value until the host sets one).
bool IsLocalizationConflictReportOn();
void SetLocalizationStartupMode(uint8 mode);

}  // namespace keel

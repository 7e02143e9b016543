// Localization entries: the precedence rule and adding with it.
#include "keel/text/localization/localization_entry_table.h"

#include <atomic>
#include <utility>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/string_hash.h"

namespace keel {
namespace {

// Relaxed order is enough because the flag publishes no other data.
std::atomic<uint8> startupMode{0};

bool SameText(const WideString& a, const WideString& b) { return WideString::Equals(a, b, false); }

}  // namespace

void SetLocalizationStartupMode(uint8 mode) { startupMode.store(mode, std::memory_order_relaxed); }

bool IsLocalizationConflictReportOn() {
  // The static is set on the first call and kept, so SetLocalizationStartupMode has an effect only
  // before that call. The precedence rule calls this only on a tie, so the first tie may be what
  // fixes the answer.
  static const bool on = CommandLineHasSwitch(CurrentCommandLine(), u"locconflicts") ||
                         startupMode.load(std::memory_order_relaxed) == 0;
  return on;
}

uint32 LocalizationSourceHash(const WideString& sourceString) {
  return StringCrc32(sourceString.Chars(), 0);
}

// With an existing priority of 0, a candidate of -1000 replaces it; with the two swapped, the
// candidate is dropped. Load order therefore matters only on equal priorities.
bool LocalizationEntryTakesPrecedence(const PooledTextKey& textNamespace, const PooledTextKey& key,
                                      const LocalizationEntry& existing,
                                      const LocalizationEntry& candidate) {
  if (candidate.priority < existing.priority) return true;
  if (candidate.priority > existing.priority) return false;
  // Equal hash and equal text is a plain duplicate and stays silent. The text comparison respects
  // letter case, so \"Quit\" against \"quit\" is reported.
  if (IsLocalizationConflictReportOn() &&
      (candidate.sourceHash != existing.sourceHash || !SameText(candidate.text, existing.text))) {
    KEEL_LOG(LocalizationResourceLog, kLogLevelWarning,
             u"Conflicting texts for %ls %ls: kept \"%ls\" (source hash 0x%08x, from %ls), "
             u"dropped \"%ls\" (source hash 0x%08x, from %ls)",
             textNamespace.chars, key.chars, existing.text.Chars(), existing.sourceHash,
             existing.sourceFile.chars, candidate.text.Chars(), candidate.sourceHash,
             candidate.sourceFile.chars);
  }
  return false;
}

void AddLocalizationEntry(LocalizationEntryTable& table, const PooledTextKey& textNamespace,
                          const PooledTextKey& key, const WideString& sourceString,
                          const WideString& text, int32 priority, const PooledTextKey& sourceFile) {
  // The caller keeps its text, so a copy is made for the other overload to move from.
  AddLocalizationEntry(table, textNamespace, key, LocalizationSourceHash(sourceString),
                       WideString(text), priority, sourceFile);
}

void AddLocalizationEntry(LocalizationEntryTable& table, const PooledTextKey& textNamespace,
                          const PooledTextKey& key, uint32 sourceHash, WideString text,
                          int32 priority, const PooledTextKey& sourceFile) {
  const TextIdentity identity{textNamespace, key};
  // One look-up serves both branches: AddNew runs only when the identity is absent, and otherwise
  // the entry is replaced in place, so the table keeps one entry per identity.
  LocalizationEntry* existing = table.Find(identity);
  if (existing == nullptr) {
    table.AddNew(identity, LocalizationEntry{std::move(text), sourceFile, sourceHash, priority});
    return;
  }
  LocalizationEntry candidate{std::move(text), sourceFile, sourceHash, priority};
  if (LocalizationEntryTakesPrecedence(textNamespace, key, *existing, candidate)) {
    *existing = std::move(candidate);
  }
}

void ReserveLocalizationEntries(LocalizationEntryTable& table, int32 count) {
  if (count <= 0) return;
  // The sum is made in 64 bits because it can pass the int32 range: 10 entries and a count of
  // 2147483647 give 2147483657, which is then capped at 1073741823.
  const int64 total = int64{table.Count()} + count;
  const int32 wanted = total > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<int32>(total);
  table.Reserve(wanted);
}

}  // namespace keel

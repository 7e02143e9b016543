/*
 * Replaces directory macros in setting texts by their directories, and turns leading directories
 * back into macros. Both directions use one table, built at the first lookup from ApplicationName
 * and the platform directories as they are then. SetApplicationName therefore has to run before
 * the first text with a percent sign is examined, or %NAME% keeps the earlier name. The
 * SettingValue constructors probe the raw text first and fill resolvedText only when a macro is
 * found.
 */
#include "keel/config/setting_value.h"

#include <cstring>

#include "keel/config/application_name.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/user_directories.h"

namespace keel {

char16 ApplicationName[kApplicationNameUnits] = {};

void SetApplicationName(const char16* text) {
  int32 n = 0;
  if (text != nullptr) {
    // Stops one unit short of the array so that the terminator fits; a longer name is cut. A null
    // text skips the loop and leaves an empty name.
    while (n < kApplicationNameUnits - 1 && text[n] != 0) {
      ApplicationName[n] = text[n];
      ++n;
    }
  }
  ApplicationName[n] = 0;
}

namespace {

constexpr int32 Length(const char16* text) {
  int32 n = 0;
  while (text[n] != 0) ++n;
  return n;
}

constexpr const char16* kMacroTexts[kDirectoryMacroCount] = {
    u"%NAME%",          u"%BASEDIR%", u"%CONFIGDIR%", u"%LOCALSTATEDIR%",
    u"%PERSISTENTCACHEDIRECTORYPATH%", u"%RUNTIMEDIRPATH%"};
// The table below writes these lengths as literals, so a macro text whose length changes stops the
// build here.
static_assert(Length(kMacroTexts[0]) == 6 && Length(kMacroTexts[1]) == 9 &&
              Length(kMacroTexts[2]) == 11 && Length(kMacroTexts[3]) == 15 &&
              Length(kMacroTexts[4]) == 30 && Length(kMacroTexts[5]) == 16);

struct MacroTable {
  DirectoryMacro entries[kDirectoryMacroCount];

  MacroTable()
      : entries{{kMacroTexts[0], WideString(ApplicationName), 6},
                {kMacroTexts[1], GetBaseDirectory(), 9},
                {kMacroTexts[2], UserConfigDirectory(), 11},
                {kMacroTexts[3], UserStateDirectory(), 15},
                {kMacroTexts[4], UserCacheDirectory(), 30},
                {kMacroTexts[5], UserRuntimeDirectory(), 16}} {}
};

bool HoldsMacro(const WideString& text) {
  for (const char16* at = text.Chars(); *at != 0; ++at) {
    // Testing for the percent sign first keeps texts without one from building the macro table.
    if (*at == u'%' && FindDirectoryMacro(at) != nullptr) return true;
  }
  return false;
}

}  // namespace

const DirectoryMacro* DirectoryMacroTable() {
  static const MacroTable table;
  return table.entries;
}

const DirectoryMacro* FindDirectoryMacro(const char16* position) {
  if (position == nullptr || *position != u'%') return nullptr;
  const DirectoryMacro* table = DirectoryMacroTable();
  // A percent sign occurs only at a macro's two ends, so no macro is the beginning of another and
  // the table order cannot change the match.
  for (int32 i = 0; i < kDirectoryMacroCount; ++i) {
    const DirectoryMacro& entry = table[i];
    // The text may end before the macro's length: the compare stops at the first difference,
    // and a terminator differs from every macro unit.
    int32 k = 0;
    while (k < entry.length && position[k] == entry.macro[k]) ++k;
    if (k == entry.length) return &entry;
  }
  return nullptr;
}

// Works in two steps: it records pieces that point into text and the macro table, then sizes out
// once and appends them. out must be a different string from text, since growing it could move the
// units the pieces point to.
bool ExpandDirectoryMacros(const WideString& text, WideString& out) {
  struct Piece {
    const char16* units;
    int32 count;
  };
  // Enough for three macros: each gives the text before it and its directory, and the remaining
  // tail makes the seventh.
  constexpr int32 kInlinePieces = 7;
  Piece inlinePieces[kInlinePieces];
  GrowableArray<Piece> morePieces;
  int32 pieceCount = 0;
  int64 total = 0;
  auto record = [&](const char16* units, int32 count) {
    if (pieceCount < kInlinePieces) {
      inlinePieces[pieceCount] = {units, count};
    } else {
      morePieces.Add(Piece{units, count});
    }
    ++pieceCount;
    total += count;
  };

  const char16* start = text.Chars();
  const char16* tail = start;
  const char16* at = start;
  while (*at != 0) {
    const DirectoryMacro* macro = *at == u'%' ? FindDirectoryMacro(at) : nullptr;
    if (macro == nullptr) {
      ++at;
      continue;
    }
    // The text before a macro is recorded even when empty, as between two adjacent macros. For
    // "a%BASEDIR%b" the pieces are "a", the base directory and, after the loop, "b".
    record(tail, static_cast<int32>(at - tail));
    record(macro->directory.Chars(), macro->directory.Len());
    at += macro->length;
    tail = at;
  }
  if (pieceCount == 0) {
    out.AppendUnits(text.Chars(), text.Len());
    return false;
  }
  while (*at != 0) ++at;
  record(tail, static_cast<int32>(at - tail));
  // The added one is room for the terminator. total is 64 bits wide, so many long directories
  // cannot overflow it before the check below.
  const int64 wanted = out.Len() + total + 1;
  KEEL_CHECK_MSG(wanted < (int64{1} << 30), "an expanded value beyond 2^30 units");
  if (out.Capacity() < wanted) out.CharArray().SetCapacityExact(static_cast<int32>(wanted));
  for (int32 i = 0; i < pieceCount; ++i) {
    const Piece& piece = i < kInlinePieces ? inlinePieces[i] : morePieces[i - kInlinePieces];
    out.AppendUnits(piece.units, piece.count);
  }
  return true;
}

WideString ExpandDirectoryMacrosCopy(const WideString& text) {
  WideString out;
  ExpandDirectoryMacros(text, out);
  return out;
}

void ExpandMacros(SettingValue& value) {
  if (!HoldsMacro(value.rawText)) return;
  // The expansion appends, so an earlier result has to be cleared first.
  value.resolvedText.Clear();
  ExpandDirectoryMacros(value.rawText, value.resolvedText);
}

SettingValue::SettingValue(const char16* text) : rawText(text) { ExpandMacros(*this); }

SettingValue::SettingValue(WideString&& text) : rawText(std::move(text)) { ExpandMacros(*this); }

bool CollapseDirectoryMacros(const WideString& text, WideString& out) {
  out = text;
  bool replaced = false;
  const DirectoryMacro* table = DirectoryMacroTable();
  // Indexes into the macro table; the application name (0) and the configuration directory (2) are
  // left out and never collapsed.
  for (int32 i : {1, 3, 4, 5}) {
    const DirectoryMacro& entry = table[i];
    // Tests out rather than text, so a later directory is compared with what earlier replacements
    // left.
    if (entry.directory.IsEmpty() || !out.StartsWith(entry.directory, CaseMode::Sensitive)) continue;
    if (out.ReplaceInPlace(entry.directory.Chars(), entry.macro, CaseMode::Sensitive) > 0) {
      replaced = true;
    }
  }
  return replaced;
}

WideString CollapseDirectoryMacrosCopy(const WideString& text) {
  WideString out;
  CollapseDirectoryMacros(text, out);
  return out;
}

}  // namespace keel

/*
 * Parses lines of text into number pairs, stripping the wrapper of each line before its two values
 * are read.
 */
#include "keel/platform/int_map_from_lines.h"

#include "keel/platform/command_line_switches.h"

namespace keel {

void IntMapFromLines(GrowableArray<WideString> lines, HashMap<int32, int32>& map) {
  map.Clear(0);
  for (WideString& pairLine : lines) {
    pairLine.TrimInPlace();
    // "Remap=(-From=3 -To=7)" is left as "-From=3 -To=7", which maps 3 to 7.
    pairLine.ReplaceInPlace(u"Remap=(", u"", CaseMode::Insensitive);
    pairLine.ReplaceInPlace(u")", u"", CaseMode::Insensitive);
    int32 from = -1;
    int32 to = -1;
    CommandLineSwitchValue(pairLine.Chars(), u"From", &from);
    CommandLineSwitchValue(pairLine.Chars(), u"To", &to);
    if (from == -1 || to == -1 || from == to) continue;
    if (map.Find(from) == nullptr) map.Add(from, to);
  }
  lines.Clear(0);
}

}  // namespace keel

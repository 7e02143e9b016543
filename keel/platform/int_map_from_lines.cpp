#include "keel/platform/int_map_from_lines.h"

#include "keel/platform/command_line_switches.h"

namespace keel {

void IntMapFromLines(GrowableArray<WideString> lines, HashMap<int32, int32>& map) {
  map.Clear(0);
  for (WideString& line : lines) {
    line.TrimInPlace();
    line.ReplaceInPlace(u"Remap=(", u"", CaseMode::Insensitive);
    line.ReplaceInPlace(u")", u"", CaseMode::Insensitive);
    int32 from = -1;
    int32 to = -1;
    CommandLineSwitchValue(line.Chars(), u"From", &from);
    CommandLineSwitchValue(line.Chars(), u"To", &to);
    if (from == -1 || to == -1 || from == to) continue;
    if (map.Find(from) == nullptr) map.Add(from, to);
  }
  lines.Clear(0);
}

}  // namespace keel

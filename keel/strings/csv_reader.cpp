// The CSV reader: one pass over the text, cells copied once into the rows' block.
#include "keel/strings/csv_reader.h"

namespace keel {

void ParseCsv(const char16* text, int32 length, CsvRows& out) {
  // A cell's units with its terminator are never more than the text's units it came from
  // (its separator or line break, or the end), so one block holds them all.
  out.chars_.Reset(length > 0 ? length + 1 : 0);
  out.cellStarts_.Reset();
  out.rowStarts_.Reset();
  int32 i = 0;
  if (length > 0 && text[0] == 0xFEFF) i = 1;
  out.rowStarts_.Add(0);
  GrowableArray<char16>& chars = out.chars_;
  while (i < length) {
    // One row.
    const int32 firstCell = out.cellStarts_.Count();
    bool rowDone = false;
    bool onlyEmptyPlainCell = true;
    while (!rowDone) {
      out.cellStarts_.Add(chars.Count());
      bool quoted = false;
      if (i < length && text[i] == '"') {
        quoted = true;
        ++i;
        while (i < length) {
          if (text[i] == '"') {
            if (i + 1 < length && text[i + 1] == '"') {
              chars.Add(u'"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          chars.Add(text[i++]);
        }
      }
      while (i < length && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        chars.Add(text[i++]);
      }
      if (quoted || chars.Count() != out.cellStarts_[out.cellStarts_.Count() - 1]) {
        onlyEmptyPlainCell = false;
      }
      chars.Add(0);
      if (i < length && text[i] == ',') {
        ++i;
        onlyEmptyPlainCell = false;
        continue;
      }
      // A line break (CR, LF or CRLF) or the end closes the row.
      if (i < length && text[i] == '\r') {
        ++i;
        if (i < length && text[i] == '\n') ++i;
      } else if (i < length && text[i] == '\n') {
        ++i;
      }
      rowDone = true;
    }
    if (onlyEmptyPlainCell) {
      // A blank line: take its cell back.
      chars.SetCount(out.cellStarts_[firstCell]);
      out.cellStarts_.SetCount(firstCell);
    } else {
      out.rowStarts_.Add(out.cellStarts_.Count());
    }
  }
  out.cellStarts_.Add(chars.Count());
}

void AppendCsvQuotedCell(WideString& out, const char16* cell, int32 length) {
  out.AppendChar(u'"');
  int32 from = 0;
  for (int32 i = 0; i < length; ++i) {
    if (cell[i] == '"') {
      out.AppendUnits(cell + from, i + 1 - from);
      out.AppendChar(u'"');
      from = i + 1;
    }
  }
  out.AppendUnits(cell + from, length - from);
  out.AppendChar(u'"');
}

}  // namespace keel

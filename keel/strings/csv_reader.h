// The CSV reader: comma-separated rows of cells, quoted cells with doubled quotes and line
// breaks inside, any of CR, LF and CRLF between rows; and the quoted cell form its writers use.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The rows of one CSV text: every cell zero-terminated in one block, so a whole file costs a
// few allocations however many cells it has. Rows may have different numbers of cells.
class CsvRows {
 public:
  int32 RowCount() const { return rowStarts_.Count() > 0 ? rowStarts_.Count() - 1 : 0; }
  int32 CellCount(int32 row) const { return rowStarts_[row + 1] - rowStarts_[row]; }
  // A cell's units, zero-terminated; valid until the rows are parsed again or destroyed.
  const char16* Cell(int32 row, int32 column) const {
    return chars_.Data() + cellStarts_[rowStarts_[row] + column];
  }
  // Units before the terminator (a cell may hold zeros of its own).
  int32 CellLength(int32 row, int32 column) const {
    const int32 cell = rowStarts_[row] + column;
    return cellStarts_[cell + 1] - cellStarts_[cell] - 1;
  }
  WideString CellString(int32 row, int32 column) const {
    WideString out;
    out.AppendUnits(Cell(row, column), CellLength(row, column));
    return out;
  }

 private:
  friend void ParseCsv(const char16* text, int32 length, CsvRows& out);

  GrowableArray<char16> chars_;
  GrowableArray<int32> cellStarts_;  // one past the last cell too
  GrowableArray<int32> rowStarts_;   // indices into cellStarts_, one past the last row too
};

// Parses length units of text (a leading byte-order mark U+FEFF is skipped) into out. A cell
// that starts with '"' runs to the next lone '"' ("" stands for one quote, line breaks stay in
// the cell) and what follows up to the separator is kept as written; other cells run to the
// next ',' or line break. A row that is one empty unquoted cell (a blank line) is no row, and
// neither is what follows the last line break. A quote still open at the end of the text takes
// the rest of the text.
void ParseCsv(const char16* text, int32 length, CsvRows& out);

// Appends the cell in double quotes, each quote doubled.
void AppendCsvQuotedCell(WideString& out, const char16* cell, int32 length);

}  // namespace keel

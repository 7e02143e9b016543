// Fuzz target of the CSV reader: any bytes, decoded by their byte-order mark. Every cell lies
// inside the rows' block, and the rows written back as quoted cells read back the same.
#include <cstddef>
#include <cstdint>

#include "keel/strings/csv_reader.h"
#include "keel/strings/file_text.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  WideString text;
  TextFromFileBytes(&text, data, static_cast<int32>(size));
  CsvRows rows;
  ParseCsv(text.Chars(), text.Len(), rows);

  WideString written;
  for (int32 r = 0; r < rows.RowCount(); ++r) {
    Require(rows.CellCount(r) >= 1);
    for (int32 c = 0; c < rows.CellCount(r); ++c) {
      Require(rows.CellLength(r, c) >= 0 && rows.Cell(r, c)[rows.CellLength(r, c)] == 0);
      if (c > 0) written.AppendChar(u',');
      AppendCsvQuotedCell(written, rows.Cell(r, c), rows.CellLength(r, c));
    }
    written.AppendChar(u'\n');
  }
  CsvRows again;
  ParseCsv(written.Chars(), written.Len(), again);
  Require(again.RowCount() == rows.RowCount());
  for (int32 r = 0; r < rows.RowCount(); ++r) {
    Require(again.CellCount(r) == rows.CellCount(r));
    for (int32 c = 0; c < rows.CellCount(r); ++c) {
      const int32 n = rows.CellLength(r, c);
      Require(again.CellLength(r, c) == n);
      for (int32 u = 0; u < n; ++u) Require(again.Cell(r, c)[u] == rows.Cell(r, c)[u]);
    }
  }
  return 0;
}

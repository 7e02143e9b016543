/*
 * Runs CSV texts through ParseCsv and compares the rows as nested vectors of strings. One test is
 * a table of syntax cases, one decodes the same content from three file encodings before parsing,
 * and one writes cells with AppendCsvQuotedCell and parses them back.
 */
#include "keel/strings/csv_reader.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/strings/file_text.h"

namespace keel {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

Rows Parse(const std::u16string& text) {
  CsvRows rows;
  ParseCsv(text.data(), static_cast<int32>(text.size()), rows);
  Rows out;
  for (int32 r = 0; r < rows.RowCount(); ++r) {
    out.emplace_back();
    for (int32 c = 0; c < rows.CellCount(r); ++c) {
      // Copies by CellLength rather than up to the terminator, so a zero inside a cell would not
      // cut the comparison short.
      out.back().emplace_back(rows.Cell(r, c), rows.CellLength(r, c));
    }
  }
  return out;
}

TEST(CsvReaderTest, CellsRowsAndQuotes) {
  struct Case {
    const char* name;
    std::u16string text;
    Rows rows;
  };
  // Several cases separate an empty cell from no cell at all: a lone comma makes a row of two
  // empty cells and a quoted empty cell makes a row of one, but a bare line break adds no row. A
  // backslash has no special meaning, so the quote after it still has to be doubled.
  const Case cases[] = {
      {"plain LF", u"Key,OriginalText\nk1,a\n", {{u"Key", u"OriginalText"}, {u"k1", u"a"}}},
      {"CRLF", u"a,b\r\nc,d\r\n", {{u"a", u"b"}, {u"c", u"d"}}},
      {"CR", u"a,b\rc,d", {{u"a", u"b"}, {u"c", u"d"}}},
      {"mixed, no final break", u"a\r\nb\rc\nd", {{u"a"}, {u"b"}, {u"c"}, {u"d"}}},
      {"doubled quotes", u"\"a\"\"b\",\"\"\"\"", {{u"a\"b", u"\""}}},
      {"line breaks in quotes", u"\"line1\nline2\",\"x\r\ny\"\nz", {{u"line1\nline2", u"x\r\ny"}, {u"z"}}},
      {"escape kept for the caller", u"\"a\\\"\"b\"", {{u"a\\\"b"}}},
      {"ragged rows", u"a,b,c\nd\ne,f\n", {{u"a", u"b", u"c"}, {u"d"}, {u"e", u"f"}}},
      {"empty cells", u",\n\"\"\n,,x", {{u"", u""}, {u""}, {u"", u"", u"x"}}},
      {"blank lines are no rows", u"a\n\n\r\nb\n", {{u"a"}, {u"b"}}},
      {"text after a closing quote", u"\"ab\"cd,e", {{u"abcd", u"e"}}},
      {"open quote runs to the end", u"a,\"b\nc", {{u"a", u"b\nc"}}},
      {"mark skipped", u"\uFEFFa,b", {{u"a", u"b"}}},
      {"empty text", u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.rows) << c.name;
}

TEST(CsvReaderTest, FileEncodingsReadAlike) {
  const std::string utf8 = "Key,OriginalText\n\"k\",\"\xC3\xA9t\xC3\xA9\"\n";
  // The same UTF-8 text without and with its byte-order mark; the UTF-16 form is added below.
  std::vector<std::string> files = {utf8, "\xEF\xBB\xBF" + utf8};
  std::string utf16le = "\xFF\xFE";
  const std::u16string wide = u"Key,OriginalText\n\"k\",\"\u00E9t\u00E9\"\n";
  // Writes the low byte first, matching the FF FE mark: U+00E9 becomes E9 00.
  for (char16_t unit : wide) {
    utf16le.push_back(static_cast<char>(unit & 0xFF));
    utf16le.push_back(static_cast<char>(unit >> 8));
  }
  files.push_back(utf16le);
  for (const std::string& bytes : files) {
    WideString text;
    TextFromFileBytes(&text, reinterpret_cast<const uint8*>(bytes.data()), static_cast<int32>(bytes.size()));
    CsvRows rows;
    ParseCsv(text.Chars(), text.Len(), rows);
    ASSERT_EQ(rows.RowCount(), 2);
    EXPECT_EQ(std::u16string(rows.Cell(1, 1)), u"\u00E9t\u00E9");
  }
}

TEST(CsvReaderTest, QuotedCellsReadBack) {
  const std::u16string cells[] = {u"", u"plain", u"a\"b", u"\"\"", u"x,y\r\nz"};
  WideString line;
  for (const std::u16string& cell : cells) {
    // The emptiness test works as a first-cell check because even the empty first cell is written
    // as two quotes, so the line is no longer empty when the second cell comes.
    if (!line.IsEmpty()) line.AppendChar(u',');
    AppendCsvQuotedCell(line, cell.data(), static_cast<int32>(cell.size()));
  }
  const Rows rows = Parse(std::u16string(line.Chars()));
  // The comma and the CRLF inside the last cell are quoted and must split neither the cell nor the
  // row. The assertion also guards rows[0] below.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::vector<std::u16string>(std::begin(cells), std::end(cells)));
  WideString one;
  AppendCsvQuotedCell(one, u"a\"b", 3);
  EXPECT_EQ(std::u16string(one.Chars()), u"\"a\"\"b\"");
}

}  // namespace
}  // namespace keel

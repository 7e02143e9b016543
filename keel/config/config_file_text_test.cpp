#include "keel/config/config_file_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/config/config_files_testing.h"
#include "keel/config/config_layers.h"
#include "keel/config/ini_file_update.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_writer.h"
#include "keel/diagnostics/internal/main_log_capture.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

WideString Decode(const std::string& bytes, GrowableArray<int32>* lines = nullptr) {
  WideString text;
  ConfigTextFromBytes(&text, reinterpret_cast<const uint8*>(bytes.data()), static_cast<int32>(bytes.size()), lines);
  return text;
}

std::string Encode(const WideString& text) {
  GrowableArray<uint8> bytes;
  ConfigTextToBytes(text, &bytes);
  return std::string(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Count()));
}

WideString FromUnits(const std::u16string& units) {
  WideString text;
  text.AppendUnits(units.data(), static_cast<int32>(units.size()));
  return text;
}

// Every byte string comes back from its text byte for byte; well-formed UTF-8 is read as the
// text it spells, and each byte of anything else as its escape unit.
TEST(ConfigFileTextTest, BytesComeBackAsTheyWere) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"caf\xe9", u"caf\xdce9"},
      {"\xf0\x9f\x98\x80!", u"\U0001F600!"},
      {"\xc0\x80", u"\xdcc0\xdc80"},                  // an overlong form
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},        // an encoded surrogate
      {"\xef\xbf\xbe", u"\xdcef\xdcbf\xdcbe"},        // U+FFFE, which the library reads as "?"
      {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // beyond U+10FFFF
      {"x\xe2\x82", u"x\xdce2\xdc82"},                // cut short at the end
      {"\x80\xbfy", u"\xdc80\xdcbfy"},                // continuation bytes alone
      // A pair whose low half lies among the escape units, then an escape unit.
      {"\xf0\x90\x82\x80\xe9", u"\U00010080\xdce9"},
  };
  for (const Case& c : cases) {
    const WideString text = Decode(c.bytes);
    EXPECT_EQ(Units(text), c.text) << c.bytes;
    EXPECT_EQ(Encode(text), c.bytes) << c.bytes;
  }
  // A byte-order mark is read and not written back, as for every text file the library writes.
  EXPECT_EQ(Units(Decode("\xef\xbb\xbf" "caf\xe9")), u"caf\xdce9");
  // A high surrogate pairs with a unit of the escape range: no byte then.
  EXPECT_EQ(Encode(FromUnits(u"\xd800\xdce9")), "\xf0\x90\x83\xa9");
}

TEST(ConfigFileTextTest, LinesWithBytesThatAreNotUtf8AreNamed) {
  GrowableArray<int32> lines;
  Decode(std::string("ok\r\nbad\xe9\xe9\nok\rbad\xff", 17) + std::string(1, '\0') + "x\xfe", &lines);
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines[0], 2);
  EXPECT_EQ(lines[1], 4);
  EXPECT_EQ(lines[2], 5);
}

class ConfigFileSavesTest : public ConfigFilesTest {
 protected:
  static std::string SavedName() { return std::string(kSaved) + "/Linux64/Demo.ini"; }
};

// A save changes no line it did not edit: bytes that are not UTF-8 and lines spelt otherwise
// than the writer spells them are written back as they were read, by every writer.
TEST_F(ConfigFileSavesTest, SavesKeepTheLinesTheyDidNotEdit) {
  // A layered document's saved file, saved after an edit of another key.
  scratch_.Write("lib/Base.ini", "[S]\nName=lib\nOther=lib\n");
  scratch_.Write(SavedName(), "[S]\r\nName=caf\xe9\r\n\r\n");
  {
    IniDocument document;
    ASSERT_TRUE(LoadConfigDocument(document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, false,
                                   Dir(kSaved).Chars()));
    ASSERT_TRUE(IniDocument::SetString(document, u"S", u"Other", u"typed"));
    ASSERT_TRUE(IniDocument::WriteToFile(document, File(SavedName())));
  }
  EXPECT_EQ(scratch_.Read(SavedName()), "[S]\r\nName=caf\xe9\r\nOther=typed\r\n\r\n");

  // A plain file through the store: odd spellings stay, an edited line takes the writer's.
  const std::string plain = "[P]\r\nA = 1\r\nQ=\"quoted\"\r\nB=caf\xe9 \xff\r\nC =old\r\n";
  scratch_.Write("plain.ini", plain);
  {
    IniStore store(0);
    ASSERT_TRUE(store.SetString(u"P", u"C", u"new", File("plain.ini")));
    ASSERT_TRUE(store.SetString(u"P", u"D", u"added", File("plain.ini")));
    store.Flush(true, WideString());
  }
  EXPECT_EQ(scratch_.Read("plain.ini"), "[P]\r\nA = 1\r\nQ=\"quoted\"\r\nB=caf\xe9 \xff\r\nC=new\r\nD=added\r\n");

  // A key update rewrites its own line only.
  scratch_.Write("plain.ini", plain);
  IniDocument document = CombinedDocument(u"[P]\nA=2\n");
  ASSERT_TRUE(UpdateKeyInFile(document, File("plain.ini").Chars(), u"A", u"P"));
  EXPECT_EQ(scratch_.Read("plain.ini"), "[P]\r\nA=2\r\nQ=\"quoted\"\r\nB=caf\xe9 \xff\r\nC =old\r\n\r\n");
}

// A line that cannot be decoded is logged once, with its file and line, however often the
// file is read.
TEST_F(ConfigFileSavesTest, UndecodableLinesAreLoggedOnce) {
  scratch_.Write("logged.ini", "[S]\r\nName=caf\xe9\r\n");
  ScopedMainLogCapture capture;
  for (int i = 0; i < 2; ++i) {
    IniDocument document;
    IniDocument::Read(document, File("logged.ini"));
    EXPECT_EQ(ValuesOf(document, u"S", u"Name"), Values{u"caf\xdce9"});
  }
  int reports = 0;
  for (const std::u16string& line : capture.Texts()) {
    if (line.find(u"not UTF-8") == std::u16string::npos) continue;
    ++reports;
    EXPECT_NE(line.find(std::u16string(File("logged.ini").Chars())), std::u16string::npos);
    EXPECT_NE(line.find(u"line 2"), std::u16string::npos);
  }
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace keel

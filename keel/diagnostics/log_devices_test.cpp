#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/files/simple_file_log_device.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

std::u16string Units(const char16* text) { return text != nullptr ? text : u""; }

TEST(SimpleFileLogDeviceTest, KeepsAtMost1023UnitsOfItsName) {
  std::u16string longName(2000, u'n');
  SimpleFileLogDevice device(longName.c_str(), 0, 0, true);
  EXPECT_EQ(Units(device.FileName()), longName.substr(0, 1023));

  SimpleFileLogDevice unnamed(nullptr, 0, 0, true);
  EXPECT_EQ(Units(unnamed.FileName()), u"");
  EXPECT_FALSE(unnamed.OpenFile(false));
}

class FileDeviceTest : public testing::Test {
 protected:
  // A directory of its own, so that test runs side by side never share the file.
  void SetUp() override {
    path_ = scratch_.Path("device.log");
    name_ = scratch_.Wide("device.log");
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  int LineCount() const {
    const std::string all = Contents();
    return static_cast<int>(std::count(all.begin(), all.end(), '\n'));
  }

  ScratchDirectory scratch_;
  std::string path_;
  std::u16string name_;
};

TEST_F(FileDeviceTest, WritesUtf8LinesWithChannelAndLevel) {
  const NameValue channel = NameValue::FromText(u"Disk");
  {
    SimpleFileLogDevice device(name_.c_str(), 0, 0, true);
    device.omitClosingLine = 1;
    ASSERT_TRUE(device.OpenFile(false));
    device.Emit(u"caf\u00e9 \U0001F600", kLogLevelLog, &channel);
    device.Emit(u"bad", kLogLevelError, &channel);
    device.Emit(u"careful", kLogLevelWarning, nullptr);
    device.Emit(u"lone \xD800 surrogate", kLogLevelLog, nullptr);
    // A numbered name shows its number; the empty name shows no channel.
    const NameValue numbered = NameValue::FromText(u"Disk_12");
    const NameValue empty;
    device.Emit(u"second", kLogLevelWarning, &numbered);
    device.Emit(u"nameless", kLogLevelLog, &empty);
  }
  EXPECT_EQ(Contents(),
            "Disk: caf\xC3\xA9 \xF0\x9F\x98\x80\n"
            "Disk: Error: bad\n"
            "Warning: careful\n"
            "lone ? surrogate\n"
            "Disk_12: Warning: second\n"
            "nameless\n");
}

TEST_F(FileDeviceTest, TearDownWritesOneClosingLineUnlessOmitted) {
  for (uint8 omit : {0, 1}) {
    SimpleFileLogDevice device(name_.c_str(), 0, 0, true);
    device.omitClosingLine = omit;
    ASSERT_TRUE(device.OpenFile(false));
    device.Emit(u"line", kLogLevelLog, nullptr);
    device.TearDown();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(Units(device.FileName()), u"");
    EXPECT_EQ(LineCount(), omit ? 1 : 2) << "omitClosingLine " << int(omit);
    if (!omit) {
      EXPECT_EQ(Contents().rfind("line\nLog file closed, ", 0), 0u) << Contents();
    }
  }
}

TEST_F(FileDeviceTest, LinesRunTogetherWhileBreakAfterLineIsCleared) {
  {
    SimpleFileLogDevice device(name_.c_str(), 0, 0, true);
    EXPECT_EQ(device.breakAfterLine, 1);
    device.omitClosingLine = 1;
    ASSERT_TRUE(device.OpenFile(false));
    device.Emit(u"one", kLogLevelLog, nullptr);
    device.breakAfterLine = 0;
    device.Emit(u"Progress: ", kLogLevelLog, nullptr);
    device.Emit(u"..", kLogLevelLog, nullptr);
    device.Emit(u"bad", kLogLevelError, nullptr);
    device.breakAfterLine = 1;
    device.Emit(u" done", kLogLevelLog, nullptr);
  }
  EXPECT_EQ(Contents(), "one\nProgress: ..Error: bad done\n");
}

TEST_F(FileDeviceTest, DeviceWithoutFileDropsLines) {
  SimpleFileLogDevice device(name_.c_str(), 0, 0, true);
  device.Emit(u"nowhere", kLogLevelLog, nullptr);
  device.Flush();
  device.TearDown();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

std::u16string Lines(BufferedLineDevice& device) {
  std::u16string seen;
  device.ForEachLine([&](const BufferedLogLine& line) {
    seen += (line.channelName.IsNone() ? std::u16string() : Units(line.channelName.BaseText())) +
            u":" + Units(line.text.Chars()) + u"/" +
            std::u16string(1, char16(u'0' + line.level)) + u";";
  });
  return seen;
}

TEST(BufferedLineDeviceTest, KeepsLinesUpToItsLevelInOrder) {
  const NameValue channel = NameValue::FromText(u"Buf");
  BufferedLineDevice device(kLogLevelWarning);
  device.Emit(u"error", kLogLevelError, &channel);
  device.Emit(u"verbose", kLogLevelVerbose, &channel);
  device.Emit(u"warning", kLogLevelWarning, nullptr);
  ASSERT_EQ(device.LineCount(), 2);
  EXPECT_EQ(Lines(device), u"Buf:error/2;:warning/3;");
}

TEST(BufferedLineDeviceTest, ReplaysEveryLineInOrderAndRefusesToGrowMeanwhile) {
  const NameValue channel = NameValue::FromText(u"Stats");
  BufferedLineDevice buffer;  // keeps every level up to very verbose
  buffer.Emit(u"title", kLogLevelLog, nullptr);
  buffer.Emit(u"detail", kLogLevelVeryVerbose, &channel);
  buffer.Emit(u"problem", kLogLevelWarning, &channel);
  BufferedLineDevice target;
  target.Emit(u"before", kLogLevelLog, nullptr);

  buffer.ReplayTo(target);
  EXPECT_EQ(Lines(target), u":before/5;:title/5;Stats:detail/7;Stats:problem/3;");
  EXPECT_EQ(buffer.LineCount(), 3);  // the buffer keeps its lines

  // Replaying a buffer into itself would never end.
  ScopedCheckThrows checks;
  EXPECT_THROW(buffer.ReplayTo(buffer), CheckFailedError);
}

TEST_F(FileDeviceTest, MainLogGoesToTheLogFileAndAttachedDevices) {
  MainLogOutput output;
  BufferedLineDevice capture(kLogLevelVeryVerbose);
  SimpleFileLogDevice file(name_.c_str(), 0, 0, true);
  file.omitClosingLine = 1;
  ASSERT_TRUE(file.OpenFile(false));
  output.AddDevice(&capture);
  EXPECT_EQ(output.SetLogFileDevice(&file), nullptr);
  output.Log(nullptr, kLogLevelLog, u"to both");
  output.Flush();
  EXPECT_EQ(Contents(), "to both\n");
  output.RemoveDevice(&capture);
  output.Log(nullptr, kLogLevelLog, u"file only");
  EXPECT_EQ(output.SetLogFileDevice(nullptr), &file);
  output.Log(nullptr, kLogLevelLog, u"standard error");
  file.Flush();
  EXPECT_EQ(Contents(), "to both\nfile only\n");
  EXPECT_EQ(capture.LineCount(), 1);
}

// A device whose state may be copied.
class CopyableDevice final : public LogDevice {
 public:
  CopyableDevice() = default;
  CopyableDevice(const CopyableDevice&) = default;
  void Emit(const char16*, LogLevel, const NameValue*) override {}
};

TEST(LogDeviceTest, ACopyTakesBothFlagBytes) {
  const CopyableDevice fresh;
  EXPECT_EQ(fresh.omitClosingLine, 0);
  EXPECT_EQ(fresh.breakAfterLine, 1);
  for (const uint8 omit : {0, 1}) {
    for (const uint8 lineBreak : {0, 1}) {
      CopyableDevice source;
      source.omitClosingLine = omit;
      source.breakAfterLine = lineBreak;
      const CopyableDevice copy(source);
      EXPECT_EQ(copy.omitClosingLine, omit);
      EXPECT_EQ(copy.breakAfterLine, lineBreak);
    }
  }
}

}  // namespace
}  // namespace keel

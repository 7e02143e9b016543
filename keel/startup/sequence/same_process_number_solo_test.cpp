// A start whose process number is that of a run killed before it, as every start in a container
// is: that run's crash record and runtime report are at this run's own names when it starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/startup/sequence/startup_log_files.h"

namespace keel {
namespace {

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SameProcessNumberTest, TheKilledRunsRecordAndReportAreKeptAndItsReportRebuilt) {
  ScratchUserDirectories directories;
  // The test plays the killed run under its own process number, the one the start will use.
  // Process 812, for instance, finds crashinfo-812.rec and crashinfo-812.xml already there.
  const std::string number = std::to_string(getpid());
  const std::string records = std::string(getenv("XDG_RUNTIME_DIR")) + "/keel/crashinfo-" + number;
  const std::string reports = std::string(getenv("XDG_STATE_HOME")) + "/keel/crashinfo/crashinfo-" + number;
  // The record is made through the process-wide properties, since CopyCrashInfoToSharedRecord
  // takes only the destination. They are cleared again afterwards, otherwise the killed run's text
  // would turn up in this run's own report and the check on the live report would fail.
  CrashInfoProperties& properties = GetCrashInfoProperties();
  properties.platformNumber = static_cast<uint32>(getpid());
  CrashInfoCopyText(properties.notifiedTextA, u"the killed run");
  std::vector<uint8> record(kSharedRecordBytes, 0);
  CopyCrashInfoToSharedRecord(record.data());
  properties = CrashInfoProperties{};
  WriteTextFile(records + ".rec", std::string(record.begin(), record.end()));
  WriteTextFile(reports + ".xml", "<the killed run's runtime report/>");

  ASSERT_TRUE(StartProcess(u"-unattended"));
  // What the start left on disk is read before StopProcess, so the checks judge the start alone.
  // The earlier run's files are expected under the suffix -1, while the plain names belong to this
  // run.
  const std::string rebuilt = ReadTextFile(reports + "-1.xml");
  const std::string live = ReadTextFile(reports + ".xml");
  const bool ownRecord = std::filesystem::exists(records + ".rec");
  const bool movedRecordLeft = std::filesystem::exists(records + "-1.rec");
  StopProcess();

  EXPECT_NE(rebuilt.find("<NotifiedTextA>the killed run</NotifiedTextA>"), std::string::npos) << rebuilt;
  EXPECT_EQ(live.find("the killed run"), std::string::npos) << "this run's report is its own";
  EXPECT_TRUE(ownRecord);
  EXPECT_FALSE(movedRecordLeft) << "the moved record went once its report was written";
  // The log has to name both the moved record and the rebuilt report, so that a reader of this
  // run's log can find what the killed run left.
  const std::string log = ReadTextFile(NarrowTestText(ApplicationFilePath()));
  EXPECT_NE(log.find(records + "-1.rec"), std::string::npos) << log;
  EXPECT_NE(log.find(reports + "-1.xml"), std::string::npos) << log;
}

}  // namespace
}  // namespace keel

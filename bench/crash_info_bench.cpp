// The crash-information runtime report: building its text beside libxml2's text writer into a
// memory buffer with the same elements, and a whole refresh with its save.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"

#if KEEL_BENCH_HAVE_LIBXML2
#include <libxml/xmlwriter.h>
#endif

namespace {

void FillProperties() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  keel::CrashInfoProperties& p = keel::GetCrashInfoProperties();
  p.platformNumber = 4242;
  p.platformFlagA = 1;
  keel::CrashInfoCopyText(p.commandLineText, u"-exec=\"raceTestDelays 1\" -LogFile=/tmp/run & more <switches>");
  keel::CrashInfoCopyText(p.baseDirectory, u"/opt/keel/bin/");
  keel::CrashInfoCopyText(p.settingsDirectory, u"/home/user/.config/keel/");
  keel::CrashInfoCopyText(p.platformTextA, u"/opt/keel/bin/keel-host");
  keel::CrashInfoCopyText(p.platformTextH, u"Debian GNU/Linux 12 (bookworm) 6.1.0-13-amd64");
  keel::CrashInfoCopyText(p.sessionText, u"Keel-keel-rt-00000001000000020000000300000004");
  keel::CrashInfoCopyText(p.descriptionText, u"A run of the benchmark");
  keel::CrashInfoCopyText(p.notifiedTextA, u"raceTestDelays 1");
}

void BuildKeel(benchmark::State& state) {
  FillProperties();
  for (auto _ : state) {
    keel::WideString text;
    keel::BuildRuntimeReportText(text);
    benchmark::DoNotOptimize(text.Data());
  }
}
BENCHMARK(BuildKeel)->Name("runtime_report_text/keel");

#if KEEL_BENCH_HAVE_LIBXML2
// The same document through libxml2: every value already UTF-8, so the peer does no
// conversion Keel does (Keel's texts are UTF-16 and stay so until the save).
void BuildLibxml2(benchmark::State& state) {
  FillProperties();
  keel::WideString reference;
  keel::BuildRuntimeReportText(reference);
  // The element names and values, taken from Keel's own document.
  std::vector<std::pair<std::string, std::string>> elements;
  const std::u16string text(reference.Chars());
  for (size_t at = text.find(u"\r\n<"); at != std::u16string::npos; at = text.find(u"\r\n<", at + 1)) {
    const size_t open = at + 2;
    if (text[open + 1] == u'/') continue;
    const size_t nameEnd = text.find(u'>', open);
    const size_t close = text.find(u"</", nameEnd);
    if (close == std::u16string::npos || text.find(u"\r\n", nameEnd) < close) continue;
    auto narrow = [](const std::u16string& units) { return std::string(units.begin(), units.end()); };
    elements.emplace_back(narrow(text.substr(open + 1, nameEnd - open - 1)),
                          narrow(text.substr(nameEnd + 1, close - nameEnd - 1)));
  }
  for (auto _ : state) {
    xmlBufferPtr buffer = xmlBufferCreateSize(32769);
    xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(writer, BAD_CAST "CrashInformation");
    for (const auto& [name, value] : elements) {
      xmlTextWriterWriteElement(writer, BAD_CAST name.c_str(), BAD_CAST value.c_str());
    }
    xmlTextWriterEndElement(writer);
    xmlTextWriterEndDocument(writer);
    xmlFreeTextWriter(writer);
    benchmark::DoNotOptimize(xmlBufferContent(buffer));
    xmlBufferFree(buffer);
  }
}
BENCHMARK(BuildLibxml2)->Name("runtime_report_text/libxml2_text_writer");
#endif

// A whole refresh: the text, its UTF-8 form, the save through a temporary file.
void RefreshWithSave(benchmark::State& state) {
  FillProperties();
  char directory[] = "/tmp/keel-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  setenv("XDG_STATE_HOME", directory, 1);
  keel::SetRuntimeReportSwitch(1);
  for (auto _ : state) keel::CrashInfoRefresh();
  keel::RemoveRuntimeReport();
  keel::SetRuntimeReportSwitch(0);
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}
BENCHMARK(RefreshWithSave)->Name("runtime_report_refresh_with_save")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }

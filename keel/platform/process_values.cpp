/*
 * Keeps a set of process-wide values in one unlocked struct, g_values, which the static accessors
 * read and write directly. The numeric setters hand back the value they stored. The short name is
 * the one value with logic of its own: it is cut to a fixed buffer when set and compared with the
 * library's name on request.
 */
#include "keel/platform/process_values.h"

#include "keel/base/text_functions.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

// Counts the closing zero, so 63 units are left for text.
constexpr int32 kShortNameUnits = 64;
constexpr const char16* kLibraryShortName = u"keel";

// The initialisers are what readers get before any setter has run: zero, false or empty, except
// secondaryIdFlag, which starts true.
struct Values {
  double doubles[6] = {};
  float floatG = 0.0f;
  uint8 flags[6] = {};
  bool testRequested = false;
  bool secondaryIdFlag = true;
  bool crashInfoReady = false;
  bool platformCallActive = false;
  int32 crashReportMode = 0;
  char16 shortName[kShortNameUnits] = {};
};
// Its initialisers are all constants, so the struct is ready before any static constructor runs
// and may be used from one.
Values g_values;

}  // namespace

double ProcessValues::GetDoubleA() { return g_values.doubles[0]; }
double ProcessValues::SetDoubleA(double value) { return g_values.doubles[0] = value; }
// B is a snapshot of A: a later SetDoubleA leaves B alone until this runs again.
void ProcessValues::UpdateDoubleB() { g_values.doubles[1] = g_values.doubles[0]; }
double ProcessValues::GetDoubleB() { return g_values.doubles[1]; }
double ProcessValues::GetDoubleC() { return g_values.doubles[2]; }
double ProcessValues::SetDoubleC(double value) { return g_values.doubles[2] = value; }
double ProcessValues::GetDoubleD() { return g_values.doubles[3]; }
double ProcessValues::SetDoubleD(double value) { return g_values.doubles[3] = value; }
double ProcessValues::GetDoubleE() { return g_values.doubles[4]; }
double ProcessValues::SetDoubleE(double value) { return g_values.doubles[4] = value; }
double ProcessValues::GetDoubleF() { return g_values.doubles[5]; }
double ProcessValues::SetDoubleF(double value) { return g_values.doubles[5] = value; }
float ProcessValues::GetFloatG() { return g_values.floatG; }
float ProcessValues::SetFloatG(float value) { return g_values.floatG = value; }

uint8 ProcessValues::GetFlagA() { return g_values.flags[0]; }
void ProcessValues::SetFlagA(uint8 value) { g_values.flags[0] = value; }
uint8 ProcessValues::GetFlagB() { return g_values.flags[1]; }
void ProcessValues::SetFlagB(uint8 value) { g_values.flags[1] = value; }
uint8 ProcessValues::GetFlagC() { return g_values.flags[2]; }
void ProcessValues::SetFlagC(uint8 value) { g_values.flags[2] = value; }
uint8 ProcessValues::GetFlagD() { return g_values.flags[3]; }
void ProcessValues::SetFlagD(uint8 value) { g_values.flags[3] = value; }
void ProcessValues::SetFlagE(uint8 value) { g_values.flags[4] = value; }
void ProcessValues::SetFlagF(uint8 value) { g_values.flags[5] = value; }
bool ProcessValues::IsTestRequested() { return g_values.testRequested; }
void ProcessValues::SetTestRequestFlag() { g_values.testRequested = true; }
void ProcessValues::ClearTestRequestFlag() { g_values.testRequested = false; }
bool ProcessValues::GetSecondaryIdFlag() { return g_values.secondaryIdFlag; }
void ProcessValues::SetSecondaryIdFlag(bool value) { g_values.secondaryIdFlag = value; }
bool ProcessValues::IsCrashInfoReady() { return g_values.crashInfoReady; }
// No accessor clears this flag, so once set it stays set.
void ProcessValues::SetCrashInfoReady() { g_values.crashInfoReady = true; }
bool ProcessValues::IsPlatformCallActive() { return g_values.platformCallActive; }
void ProcessValues::SetPlatformCallActive(bool active) { g_values.platformCallActive = active; }
// Mode 0 stands for no mode; any other number, negative ones included, counts as one.
bool ProcessValues::HasCrashReportMode() { return g_values.crashReportMode != 0; }
int32 ProcessValues::GetCrashReportMode() { return g_values.crashReportMode; }
void ProcessValues::SetCrashReportMode(int32 mode) { g_values.crashReportMode = mode; }

// Points into the live buffer, so a held pointer sees the text of a later SetProcessShortName.
// Copy the name to keep it.
const char16* GetProcessShortName() { return g_values.shortName; }

bool IsProcessShortNameEmpty() { return g_values.shortName[0] == 0; }

bool ProcessShortNameIs() {
  return !IsProcessShortNameEmpty() && AsciiCompareNoCase(g_values.shortName, kLibraryShortName) == 0;
}

void SetProcessShortName(const char16* text) {
  if (text == nullptr) {
    g_values.shortName[0] = 0;
    return;
  }
  // The copy stops at 63 units, and the last unit is then zeroed whatever the copy wrote, so the
  // name is terminated even when cut: 100 units of text keep their first 63.
  TextCopyN(g_values.shortName, text, kShortNameUnits - 1);
  g_values.shortName[kShortNameUnits - 1] = 0;
}

}  // namespace keel

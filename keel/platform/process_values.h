// The process-wide values the host and the library's modules read and set through plain
// accessors: a group of numbers, flag bytes, the short name of the process and the crash
// report mode. Each is written by one thread (at start-up or on the main thread) and read
// afterwards; nothing here locks.
#pragma once

#include "keel/base/types.h"

namespace keel {

class ProcessValues {
 public:
  static double GetDoubleA();
  static double SetDoubleA(double value);
  // Copies A into B.
  static void UpdateDoubleB();
  static double GetDoubleB();
  static double GetDoubleC();
  static double SetDoubleC(double value);
  static double GetDoubleD();
  static double SetDoubleD(double value);
  static double GetDoubleE();
  static double SetDoubleE(double value);
  static double GetDoubleF();
  static double SetDoubleF(double value);
  static float GetFloatG();
  static float SetFloatG(float value);

  static uint8 GetFlagA();
  static void SetFlagA(uint8 value);
  static uint8 GetFlagB();
  static void SetFlagB(uint8 value);
  // Set by diagnostics, which logs each change.
  static uint8 GetFlagC();
  static void SetFlagC(uint8 value);
  static uint8 GetFlagD();
  static void SetFlagD(uint8 value);
  static void SetFlagE(uint8 value);
  static void SetFlagF(uint8 value);
  // Asked by a self-test run by name.
  static bool IsTestRequested();
  static void SetTestRequestFlag();
  static void ClearTestRequestFlag();
  static bool GetSecondaryIdFlag();
  static void SetSecondaryIdFlag(bool value);
  static bool IsCrashInfoReady();
  static void SetCrashInfoReady();
  // Set around calls into an outside platform service.
  static bool IsPlatformCallActive();
  static void SetPlatformCallActive(bool active);
  static bool HasCrashReportMode();
  static int32 GetCrashReportMode();
  static void SetCrashReportMode(int32 mode);
};

// A short name of the process, at most 63 units; empty until set.
const char16* GetProcessShortName();
bool IsProcessShortNameEmpty();
// Whether it is the library's own name, "keel", ignoring ASCII case.
bool ProcessShortNameIs();
// Copies at most 63 units of text (null empties the name).
void SetProcessShortName(const char16* text);

}  // namespace keel

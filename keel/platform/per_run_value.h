// A value a run of the process works out at its first read (from the command line or the
// configuration) and keeps for the rest of the run: each start forgets the run before's.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/platform/command_line_switches.h"

namespace keel {

// Constant-initialised, so that it may be read from static initialisers of other files.
class PerRunValue {
 public:
  constexpr PerRunValue() = default;
  PerRunValue(const PerRunValue&) = delete;
  PerRunValue& operator=(const PerRunValue&) = delete;

  // The run's value: the one kept since this run's start, else what compute(&value) gives. A
  // compute that answers false has no answer yet (the command line is not set, say): its value
  // is used for this read and nothing is kept. Two first reads that race may both compute; the
  // first kept answer is the one of the run, for both.
  template <typename Compute>
  uint32 Get(Compute compute);
  // Makes value the run's (a value the program wrote rather than one read).
  void Set(uint32 value);

 private:
  // The run number in the high half, the value in the low half; 0 is nothing kept.
  std::atomic<uint64> state_{0};
};

// The current run's number, from 1; BeginRunOfValues counts one more.
uint32 CurrentRunOfValues();
// Every PerRunValue forgets its answer: StartProcess calls it once its command line is set.
void BeginRunOfValues();

// The run's answer of test(commandLine) as a yes/no decision; false, and nothing kept, while
// no command line is set.
template <typename Test>
bool DecideForRun(PerRunValue& decision, Test test) {
  return decision.Get([&test](uint32* yes) {
    const char16* commandLine = CurrentCommandLine();
    if (commandLine == nullptr) return false;
    *yes = test(commandLine) ? 1 : 0;
    return true;
  }) != 0;
}
// Whether this run's command line carries the switch (CommandLineHasSwitch), decided so.
inline bool SwitchPresentInRun(PerRunValue& decision, const char16* switchName) {
  return DecideForRun(decision, [switchName](const char16* commandLine) {
    return CommandLineHasSwitch(commandLine, switchName);
  });
}

template <typename Compute>
uint32 PerRunValue::Get(Compute compute) {
  const uint64 run = CurrentRunOfValues();
  uint64 state = state_.load(std::memory_order_acquire);
  if (state >> 32 == run) return static_cast<uint32>(state);
  uint32 value = 0;
  if (!compute(&value)) return value;
  if (state_.compare_exchange_strong(state, (run << 32) | value, std::memory_order_acq_rel)) {
    return value;
  }
  // Another read kept its answer first; one of an older run is overwritten by the next read.
  return state >> 32 == run ? static_cast<uint32>(state) : value;
}

}  // namespace keel

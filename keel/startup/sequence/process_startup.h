// The library's start-up sequence for a whole process, and its twin at exit: timing, command
// line, log, configuration, console settings, the task threads, the thread pool, the hang
// monitor and the read service, brought up in that order and taken down in the reverse one.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Runs the start-up sequence on the calling thread, which becomes the process's main thread.
// The log goes to standard error (or the file of -LogFile=) and to the main log file in the
// log directory (the earlier run's kept as an old log; old logs past their days are purged),
// and to the files of -LogFiles=.
// The command line is set from commandLine. Steps that a run can do without (a log file that
// cannot be opened is the exception) log what failed and go on. False when the log file named
// by -LogFile= cannot be opened: nothing past the command line was started then, and
// StopProcess undoes what was.
//
// Threads: the task scheduler's worker sets (sized from the processors and the task console
// settings; one worker and no high or background set with -nothreading), the thread pool
// (not with -nothreading, -nobackgroundthreads or -nothreadpool, nor on one processor), the
// hang monitor's thread (when its settings give it a hang time; it watches the main thread)
// and the read service's threads.
bool StartProcess(const char16* commandLine);
// The exit twin, on the main thread: the hang monitor, the read service, the scheduler and the
// pool are stopped and every thread they started is joined; the configuration is written back
// and the store goes with its file names, the crash-information files go, the log files are
// closed; the console objects get back the state they had at the start (objects the run
// registered go, unless a handle holds them; every handle stays valid), the log channels
// their declared levels and the session identity its state before the start; last, the
// pooled events are freed (an event given back after this call is deleted, not pooled).
// Nothing the sequence started outlives this call; a StartProcess after it starts afresh,
// as the first did. Does nothing when no start ran.
void StopProcess();
// Whether StartProcess has run and StopProcess has not.
bool IsProcessStarted();

// One frame of the main thread: the frame count, the core timed-callback queue ticked by the
// seconds since the last frame, the memory figures of the crash information, the tasks queued
// for the main thread (the scheduler's named thread 2, which takes every task when there are
// no workers), and progress for the hang monitor. The hang monitor watches the main thread from
// its first frame on: until then (a tool or a test that never runs a frame) it is not reported
// however long it works.
void RunProcessFrame();

// The main thread waits for something that may take as long as it likes (a console line from a
// terminal, a batch of self-tests): the hang monitor does not count the time between the two.
// They nest.
void SuspendMainThreadHangWatch();
void ResumeMainThreadHangWatch();

// What the sequence decided, for the host's reports and for tests.
struct ProcessThreadsSummary {
  int32 taskThreads;         // the scheduler's named and worker threads
  int32 taskWorkersPerSet;   // workers of each set
  int32 taskWorkerSets;      // 1 to 3
  int32 threadPoolThreads;   // 0: no thread pool
  bool hangMonitorRunning;   // its thread runs; it watches the main thread from its first frame
};
ProcessThreadsSummary GetProcessThreadsSummary();

// The thread pool's size on a machine of this many processors: one fewer than the processors,
// at least 2.
int32 ThreadPoolSizeFor(int32 processors);
// Whether the run may start a thread pool: threads allowed, neither -nobackgroundthreads nor
// -nothreadpool, and more than one processor.
bool ThreadPoolAllowed();

}  // namespace keel

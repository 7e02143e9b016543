/*
 * Passes file calls on to the layer below and logs them with their results and times. A layer call
 * makes a LoggedCall, which logs the start and opens a trace event, runs the WrapperFileLayer
 * method, and logs the answer through End. Opened files come back inside a LoggingFileHandle,
 * which logs the calls on the file and tells the layer when it closes. Wrap and HandleClosed keep
 * the number of open handles per path under countLock_, and a console command prints those
 * numbers.
 */
#include "keel/files/logging_file_layer.h"

#include <atomic>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/log_device.h"
#include "keel/platform/trace_hook.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// True on a thread while it logs a message of this layer: the file calls that logging makes
// (a log device writing through this layer) are not logged again, which would never end.
// Other threads log as usual meanwhile.
thread_local bool t_loggingFileCall = false;

// The format is checked against the arguments as a log site's is.
template <class... Args>
void GuardedLog(LogLevel level, CheckedFormat<std::type_identity_t<Args>...> format, Args... args) {
  // A message that comes while this thread is already logging one is dropped, not kept for later.
  // Only the message is lost: the file call that wanted it still runs.
  if (!FileCallLog.Passes(level) || t_loggingFileCall) return;
  t_loggingFileCall = true;
  LogFormatted(__FILE__, __LINE__, &FileCallLog.name, level, format.Text(), args...);
  t_loggingFileCall = false;
}

// The layer the open-counts command dumps: the one initialised last, until it goes.
std::atomic<LoggingFileLayer*> g_dumpedLayer{nullptr};

void OpenCountsCommand(const ConsoleArguments& /*arguments*/, LogDevice& output) {
  // The layers of a process chain live until exit; one made for a while clears the pointer
  // in its destructor, and a dump racing that destructor is the caller's to avoid.
  if (LoggingFileLayer* layer = g_dumpedLayer.load(std::memory_order_acquire)) {
    // The command takes no arguments, and DumpOpenCounts does not read its first parameter, so
    // null is passed.
    layer->DumpOpenCounts(nullptr, &output);
  } else {
    output.PrintLine(u"No call-logging file layer is in use.");
  }
}

void RegisterOpenCountsCommand() {
  // Being a local static, the handle is made on the first call only, so initialising a second
  // layer does not register the command again. It then lasts until the process exits.
  static ConsoleCommandHandle command(
      LoggingFileLayer::kOpenCountsCommand,
      u"Lists the files open through the call-logging file layer, with their open handles.",
      ConsoleArgsOutputHandler::BindFunction(&OpenCountsCommand));
}

const char16* BoolText(bool value) { return value ? u"true" : u"false"; }

// Milliseconds since it was made, each reading converted with the seconds per cycle of its
// moment.
class CallTimer {
 public:
  // The readings are in seconds: a difference of 0.0025 is given as 2.5.
  double ElapsedMilliseconds() const { return (Now() - start_) * 1000.0; }

 private:
  static double Now() {
    return static_cast<double>(ReadPerformanceCounter()) * SecondsPerCycleValue();
  }
  // Read as the timer is made, so declaring a CallTimer starts it.
  double start_ = Now();
};

// One logged layer call: the trace event and the start message when made, the end message
// with the result by one of the End forms, the end of the trace event when destroyed.
class LoggedCall {
 public:
  explicit LoggedCall(WideString callText) : callText_(std::move(callText)) {
    TraceHookBeginEvent(callText_.Chars());
    GuardedLog(kLogLevelLog, u"File call %s", callText_.Chars());
  }
  // Runs on each way out of the calling method, after its return value is made, so every begun
  // trace event is ended.
  ~LoggedCall() { TraceHookEndEvent(); }
  // A copy would end the same trace event a second time.
  LoggedCall(const LoggedCall&) = delete;
  LoggedCall& operator=(const LoggedCall&) = delete;

  // Call these right after the lower layer's work, so that the time is that of the work.
  bool End(bool result) {
    // Read before the message is logged, so that the cost of logging the answer is not in the
    // time. The result is an argument, so the lower layer has finished by now.
    const double ms = timer_.ElapsedMilliseconds();
    GuardedLog(kLogLevelLog, u"%s answered %s in %.3f ms", callText_.Chars(), BoolText(result), ms);
    return result;
  }
  int64 End(int64 result) {
    const double ms = timer_.ElapsedMilliseconds();
    // The cast makes the argument fit %lld on platforms where int64 is another type than long
    // long.
    GuardedLog(kLogLevelLog, u"%s answered %lld in %.3f ms", callText_.Chars(),
               static_cast<long long>(result), ms);
    return result;
  }
  // Takes handles of any type. Without it a pointer would convert to bool and pick the first End,
  // and the caller would lose the handle.
  template <class T>
  T* End(T* result) {
    const double ms = timer_.ElapsedMilliseconds();
    GuardedLog(kLogLevelLog, u"%s answered %p in %.3f ms", callText_.Chars(),
               static_cast<const void*>(result), ms);
    return result;
  }
  // For the calls whose value is not logged.
  void End() {
    // The caller keeps the value in a local of its own, calls this, and then returns the value.
    const double ms = timer_.ElapsedMilliseconds();
    GuardedLog(kLogLevelLog, u"%s done in %.3f ms", callText_.Chars(), ms);
  }

 private:
  WideString callText_;
  CallTimer timer_;
};

// The result logged of a handle call.
template <class T>
T LogHandleEnd(LogLevel level, const CallTimer& timer, T result) {
  // The inner call is an argument of this function, so it is finished before the time is read
  // here. The answer is logged without a file name; it belongs to the message logged just before
  // the call.
  const double ms = timer.ElapsedMilliseconds();
  if constexpr (std::is_same_v<T, bool>) {
    GuardedLog(level, u"  answered %s in %.3f ms", BoolText(result), ms);
  } else {
    GuardedLog(level, u"  answered %lld in %.3f ms", static_cast<long long>(result), ms);
  }
  return result;
}

// Stands in for the caller's visitor during a walk, logs each entry and passes the inner answer
// back unchanged, so the caller still decides what the walk is told. It does not own the inner
// visitor. It changes no members in Visit, so parallel visits share nothing of its own that moves.
class LoggingEntryVisitor final : public EntryVisitor {
 public:
  // The base takes the inner visitor's setting, so a walk treats the wrapper as it would treat the
  // visitor inside.
  explicit LoggingEntryVisitor(EntryVisitor* inner)
      : EntryVisitor(inner->allowsParallelVisits), inner_(inner) {}
  bool Visit(const char16* path, bool isDirectory) override {
    GuardedLog(kLogLevelVerbose, u"Visit %s (directory: %s)", path, BoolText(isDirectory));
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVerbose, timer, inner_->Visit(path, isDirectory));
  }

 private:
  EntryVisitor* inner_;
};

class LoggingEntryInfoVisitor final : public EntryInfoVisitor {
 public:
  explicit LoggingEntryInfoVisitor(EntryInfoVisitor* inner) : inner_(inner) {}
  bool Visit(const char16* path, const EntryInfo& info) override {
    GuardedLog(kLogLevelVerbose, u"Visit %s (directory: %s)", path, BoolText(info.IsDirectory()));
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVerbose, timer, inner_->Visit(path, info));
  }

 private:
  EntryInfoVisitor* inner_;
};

}  // namespace

// Logs the calls on one open file; closing it (deleting it) closes the inner handle.
class LoggingFileHandle final : public FileHandle {
 public:
  // Takes over the inner handle and deletes it at the close. The owner is only pointed to and must
  // outlive this handle, because the destructor calls it.
  LoggingFileHandle(FileHandle* inner, const char16* path, LoggingFileLayer* owner)
      : inner_(inner), fileName_(path), owner_(owner) {}
  ~LoggingFileHandle() override {
    // The count goes down first, and its lock is released before the message is logged, so logging
    // never runs under the lock taken here. The inner file is still open until the delete below.
    owner_->HandleClosed(fileName_);
    GuardedLog(kLogLevelLog, u"Closed %s", fileName_.Chars());
    delete inner_;
  }
  // A copy would delete the inner handle twice and lower the count twice.
  LoggingFileHandle(const LoggingFileHandle&) = delete;
  LoggingFileHandle& operator=(const LoggingFileHandle&) = delete;

  // The calls below share one pattern: log the call, start a timer, run the inner call, log the
  // answer and return it unchanged. The timer is made after the first message, so that message is
  // not in the time. Tell, seeks, reads and writes use the most detailed level, as they can be
  // very frequent; Flush, Resize and Size use the one above.
  int64 Tell() override {
    GuardedLog(kLogLevelVeryVerbose, u"Tell %s", Name());
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVeryVerbose, timer, inner_->Tell());
  }
  bool Seek(int64 position) override {
    GuardedLog(kLogLevelVeryVerbose, u"Seek %s to %lld", Name(), static_cast<long long>(position));
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVeryVerbose, timer, inner_->Seek(position));
  }
  bool SeekFromEnd(int64 offset) override {
    GuardedLog(kLogLevelVeryVerbose, u"Seek %s to %lld from the end", Name(),
               static_cast<long long>(offset));
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVeryVerbose, timer, inner_->SeekFromEnd(offset));
  }
  bool Read(void* destination, int64 bytes) override {
    GuardedLog(kLogLevelVeryVerbose, u"Read %lld bytes of %s", static_cast<long long>(bytes),
               Name());
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVeryVerbose, timer, inner_->Read(destination, bytes));
  }
  // A log device that writes its file through this layer comes here while a message is being
  // logged. The guard then silences both messages, and the bytes are still written.
  bool Write(const void* source, int64 bytes) override {
    GuardedLog(kLogLevelVeryVerbose, u"Write %lld bytes to %s", static_cast<long long>(bytes),
               Name());
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVeryVerbose, timer, inner_->Write(source, bytes));
  }
  bool Flush(bool fullFlush) override {
    GuardedLog(kLogLevelVerbose, u"Flush %s (%s)", Name(),
               fullFlush ? u"to the storage" : u"to the system");
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVerbose, timer, inner_->Flush(fullFlush));
  }
  bool Resize(int64 newSize) override {
    GuardedLog(kLogLevelVerbose, u"Resize %s to %lld", Name(), static_cast<long long>(newSize));
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVerbose, timer, inner_->Resize(newSize));
  }
  int64 Size() override {
    GuardedLog(kLogLevelVerbose, u"Size of %s", Name());
    const CallTimer timer;
    return LogHandleEnd(kLogLevelVerbose, timer, inner_->Size());
  }

 private:
  const char16* Name() const { return fileName_.Chars(); }

  FileHandle* inner_;
  // The key of this handle in the owner's counts. It must stay the path given to Wrap, or
  // HandleClosed finds no entry and its check fails.
  WideString fileName_;
  LoggingFileLayer* owner_;
};

LoggingFileLayer::~LoggingFileLayer() {
  // A local copy, because the exchange overwrites its first argument when it does not match. The
  // pointer is cleared only if it still names this layer: if A and then B were initialised,
  // destroying A leaves B in place.
  LoggingFileLayer* self = this;
  g_dumpedLayer.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

bool LoggingFileLayer::Initialize(FileLayer* inner, const char16* commandLine) {
  // The wrapper is set up first, so a layer that fails here is never offered to the console
  // command.
  if (!WrapperFileLayer::Initialize(inner, commandLine)) return false;
  RegisterOpenCountsCommand();
  // Pairs with the acquiring load in the command, which therefore sees the layer fully set up.
  g_dumpedLayer.store(this, std::memory_order_release);
  return true;
}

void LoggingFileLayer::DumpOpenCounts(const char16* /*arguments*/, LogDevice* out) {
  // Held through the printing, so the total and the lines below it are of one moment. Opens and
  // closes on other threads wait meanwhile.
  ScopedLock hold(countLock_);
  // A device that writes a file through this layer must not log its own writes here.
  const bool wasGuarded = t_loggingFileCall;
  t_loggingFileCall = true;
  // Counts paths, not handles: with two handles on one file and one on another it prints 2, then a
  // line with 2 and a line with 1.
  out->Printf(u"%d files are open through the call-logging file layer", openCounts_.Count());
  for (const auto& pair : openCounts_) {
    out->Printf(u"  %s: %d", pair.key.Chars(), pair.value);
  }
  t_loggingFileCall = wasGuarded;
}

int32 LoggingFileLayer::OpenHandleCount(const char16* path) {
  ScopedLock hold(countLock_);
  const int32* count = openCounts_.Find(WideString(path));
  return count != nullptr ? *count : 0;
}

FileHandle* LoggingFileLayer::Wrap(FileHandle* inner, const char16* path) {
  // A failed open stays null for the caller and is not counted.
  if (inner == nullptr) return nullptr;
  auto* wrapper = new LoggingFileHandle(inner, path, this);
  // Taken after the wrapper is made, so the lock covers only the count. A path not yet in the
  // table is entered with 0 and becomes 1.
  ScopedLock hold(countLock_);
  *openCounts_.FindOrInsert(WideString(path), 0) += 1;
  return wrapper;
}

void LoggingFileLayer::HandleClosed(const WideString& fileName) {
  ScopedLock hold(countLock_);
  int32* count = openCounts_.Find(fileName);
  // Wrap counts each handle once and its destructor comes here once, so an entry must exist.
  KEEL_CHECK_MSG(count != nullptr, "a logged file handle closed on a name with no open handle");
  // Removing the entry at 0 keeps only paths with open handles in the table, which the total in
  // DumpOpenCounts relies on. With two handles on a path, the first close leaves 1 and the second
  // removes it.
  if (--*count == 0) openCounts_.Remove(fileName);
}

bool LoggingFileLayer::HasFile(const char16* path) {
  LoggedCall call(StringFormat(u"HasFile(%s)", path));
  // The class name before the call is needed: a plain HasFile would call this override again
  // without end. The other methods do the same.
  return call.End(WrapperFileLayer::HasFile(path));
}

int64 LoggingFileLayer::FileByteCount(const char16* path) {
  LoggedCall call(StringFormat(u"FileByteCount(%s)", path));
  return call.End(WrapperFileLayer::FileByteCount(path));
}

bool LoggingFileLayer::RemoveFile(const char16* path) {
  LoggedCall call(StringFormat(u"RemoveFile(%s)", path));
  return call.End(WrapperFileLayer::RemoveFile(path));
}

bool LoggingFileLayer::IsWriteProtected(const char16* path) {
  LoggedCall call(StringFormat(u"IsWriteProtected(%s)", path));
  return call.End(WrapperFileLayer::IsWriteProtected(path));
}

bool LoggingFileLayer::RenameFile(const char16* to, const char16* from) {
  // The target comes first and the source second, here and in CopyFile.
  LoggedCall call(StringFormat(u"RenameFile(%s, from %s)", to, from));
  return call.End(WrapperFileLayer::RenameFile(to, from));
}

bool LoggingFileLayer::SetWriteProtected(const char16* path, bool protect) {
  LoggedCall call(StringFormat(u"SetWriteProtected(%s, %s)", path, BoolText(protect)));
  return call.End(WrapperFileLayer::SetWriteProtected(path, protect));
}

int64 LoggingFileLayer::ModifiedTime(const char16* path) {
  LoggedCall call(StringFormat(u"ModifiedTime(%s)", path));
  // Kept in a local so that End can log the time before the value is returned; the value itself is
  // not in the log.
  const int64 time = WrapperFileLayer::ModifiedTime(path);
  call.End();
  return time;
}

void LoggingFileLayer::SetModifiedTime(const char16* path, int64 time) {
  LoggedCall call(StringFormat(u"SetModifiedTime(%s)", path));
  WrapperFileLayer::SetModifiedTime(path, time);
  call.End();
}

int64 LoggingFileLayer::AccessedTime(const char16* path) {
  LoggedCall call(StringFormat(u"AccessedTime(%s)", path));
  const int64 time = WrapperFileLayer::AccessedTime(path);
  call.End();
  return time;
}

WideString LoggingFileLayer::StoredName(const char16* path) {
  LoggedCall call(StringFormat(u"StoredName(%s)", path));
  WideString name = WrapperFileLayer::StoredName(path);
  call.End();
  return name;
}

FileHandle* LoggingFileLayer::OpenForRead(const char16* path, bool shareWrite) {
  LoggedCall call(StringFormat(u"OpenForRead(%s)", path));
  // Runs from the inside out: the lower layer opens the file, End logs the handle, and Wrap counts
  // it. The address logged is that of the inner handle, not of the wrapper the caller gets.
  return Wrap(call.End(WrapperFileLayer::OpenForRead(path, shareWrite)), path);
}

FileHandle* LoggingFileLayer::OpenForWrite(const char16* path, bool append, bool shareRead) {
  // The append and sharing choices are part of the text, which OpenForRead leaves out for its own
  // sharing flag.
  LoggedCall call(StringFormat(u"OpenForWrite(%s, append: %s, shared for reading: %s)", path,
                               BoolText(append), BoolText(shareRead)));
  return Wrap(call.End(WrapperFileLayer::OpenForWrite(path, append, shareRead)), path);
}

bool LoggingFileLayer::HasDirectory(const char16* path) {
  LoggedCall call(StringFormat(u"HasDirectory(%s)", path));
  return call.End(WrapperFileLayer::HasDirectory(path));
}

bool LoggingFileLayer::MakeDirectory(const char16* path) {
  LoggedCall call(StringFormat(u"MakeDirectory(%s)", path));
  return call.End(WrapperFileLayer::MakeDirectory(path));
}

bool LoggingFileLayer::RemoveDirectory(const char16* path) {
  LoggedCall call(StringFormat(u"RemoveDirectory(%s)", path));
  return call.End(WrapperFileLayer::RemoveDirectory(path));
}

EntryInfo LoggingFileLayer::QueryEntryInfo(const char16* path) {
  LoggedCall call(StringFormat(u"QueryEntryInfo(%s)", path));
  const EntryInfo info = WrapperFileLayer::QueryEntryInfo(path);
  call.End();
  return info;
}

bool LoggingFileLayer::VisitDirectory(const char16* dir, EntryVisitor* visitor) {
  LoggedCall call(StringFormat(u"VisitDirectory(%s)", dir));
  // Lives on the stack for the length of the walk. The time logged for the walk includes the
  // caller's own work in Visit and the messages logged for each entry.
  LoggingEntryVisitor logging(visitor);
  return call.End(WrapperFileLayer::VisitDirectory(dir, &logging));
}

bool LoggingFileLayer::VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) {
  LoggedCall call(StringFormat(u"VisitDirectoryWithInfo(%s)", dir));
  LoggingEntryInfoVisitor logging(visitor);
  return call.End(WrapperFileLayer::VisitDirectoryWithInfo(dir, &logging));
}

AsyncReadHandle* LoggingFileLayer::OpenForAsyncRead(const char16* path) {
  LoggedCall call(StringFormat(u"OpenForAsyncRead(%s)", path));
  // Returned without a wrapper, so the handle's reads are not logged here and it does not appear
  // in the open counts.
  return call.End(WrapperFileLayer::OpenForAsyncRead(path));
}

bool LoggingFileLayer::VisitTree(const char16* dir, EntryVisitor* visitor) {
  LoggedCall call(StringFormat(u"VisitTree(%s)", dir));
  // Wrapped as in VisitDirectory, so entries met in a tree walk are logged one by one too.
  LoggingEntryVisitor logging(visitor);
  return call.End(WrapperFileLayer::VisitTree(dir, &logging));
}

bool LoggingFileLayer::VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor) {
  LoggedCall call(StringFormat(u"VisitTreeWithInfo(%s)", dir));
  LoggingEntryInfoVisitor logging(visitor);
  return call.End(WrapperFileLayer::VisitTreeWithInfo(dir, &logging));
}

bool LoggingFileLayer::RemoveDirectoryTree(const char16* path) {
  LoggedCall call(StringFormat(u"RemoveDirectoryTree(%s)", path));
  return call.End(WrapperFileLayer::RemoveDirectoryTree(path));
}

bool LoggingFileLayer::CopyFile(const char16* to, const char16* from, bool readShareWrite,
                                bool writeShareRead) {
  LoggedCall call(StringFormat(u"CopyFile(%s, from %s)", to, from));
  // Both sharing flags are passed on but are not in the logged text.
  return call.End(WrapperFileLayer::CopyFile(to, from, readShareWrite, writeShareRead));
}

}  // namespace keel

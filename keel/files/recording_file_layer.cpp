/*
 * Numbers file names in the order they are first read and writes one line per new name to a list
 * of owned outputs. Initialize turns the command line's targets into output files opened through
 * the lower layer. Synchronous opens record at once, while an asynchronous handle records when a
 * read is requested; both end in RecordName. One lock guards the numbers and the outputs together.
 */
#include "keel/files/recording_file_layer.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/conversion_buffers.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// The ".." test looks anywhere in the name, so "a..b" is refused as well as "..".
bool IsOneDirectoryLevel(const WideString& name) {
  return !name.Contains(u"/", CaseMode::Sensitive) && !name.Contains(u"\\", CaseMode::Sensitive) &&
         !name.Contains(u"..", CaseMode::Sensitive);
}

}  // namespace

RecordingFileLayer::~RecordingFileLayer() {
  for (FileHandle* output : outputs_) delete output;
}

bool RecordingFileLayer::ShouldUse(FileLayer* /*inner*/, const char16* commandLine) {
  return CommandLineHasSwitch(commandLine, kName) ||
         CommandLineHasSwitch(commandLine, kRecordSwitch);
}

// A missing switch gives the default target, but a switch with an empty value gives none. "none"
// counts only as the whole value: "none+a" names two targets.
GrowableArray<WideString> RecordingFileLayer::TargetNames(const char16* commandLine) {
  GrowableArray<WideString> targets;
  WideString value;
  if (!CommandLineSwitchValue(commandLine, kTargetsSwitch, &value)) {
    targets.Add(WideString(kDefaultTarget));
  } else if (StringCompareNoCase(value.Chars(), u"none") != 0 &&
             StringCompareNoCase(value.Chars(), u"off") != 0) {
    value.SplitToArrayMulti(targets, kTargetDelimiter, true);
  }
  return targets;
}

bool RecordingFileLayer::Initialize(FileLayer* inner, const char16* commandLine) {
  WrapperFileLayer::Initialize(inner, commandLine);
  const WideString root = UserStateDirectory();
  for (const WideString& target : TargetNames(commandLine)) {
    if (!IsOneDirectoryLevel(target)) {
      KEEL_LOG(FileOpenTrackingLog, kLogLevelWarning,
               u"The open recorder takes no target named %s: a target is one directory name",
               target.Chars());
      continue;
    }
    // Nothing is put between root and the output directory, so root has to end with a separator
    // already.
    const WideString directory = StringFormat(u"%s%s%s/", root, kOutputDirectory, target);
    inner->MakeDirectoryTree(directory.Chars());
    const WideString path = StringFormat(u"%s%s", directory, kOutputFileName);
    // AddOutput ignores null, which is how a target that failed to open is left out.
    AddOutput(inner->OpenForWrite(path.Chars(), false, false));
  }
  return true;
}

int32 RecordingFileLayer::OutputCount() {
  ScopedLock hold(recordLock_);
  return outputs_.Count();
}

// Names recorded earlier are not written again, so an output added late starts with the next new
// name.
void RecordingFileLayer::AddOutput(FileHandle* output) {
  if (output == nullptr) return;
  ScopedLock hold(recordLock_);
  outputs_.Add(output);
}

// The lock is held from the lookup to the last write: otherwise two threads could both number one
// name, or a higher number could reach an output first.
void RecordingFileLayer::RecordName(const char16* name) {
  ScopedLock hold(recordLock_);
  WideString key(name);
  // Keys compare without case, so after "b.txt" has number 1, "B.TXT" writes nothing and the line
  // keeps the first spelling.
  if (numbers_.Find(key) != nullptr) return;
  ++lastNumber_;
  numbers_.Add(key, int64{lastNumber_});
  const WideString line = StringFormat(u"%s\t%d\n", key, lastNumber_);
  const NarrowConversionBuffer narrow(line.Chars());
  // A lost line in one output does not stop the others.
  for (FileHandle* output : outputs_) output->Write(narrow.Data(), narrow.Length());
}

int64 RecordingFileLayer::NumberOf(const char16* name) {
  ScopedLock hold(recordLock_);
  const int64* number = numbers_.Find(WideString(name));
  // Numbers start at 1, so 0 cannot be mistaken for a recorded name.
  return number != nullptr ? *number : 0;
}

FileHandle* RecordingFileLayer::OpenForRead(const char16* path, bool shareWrite) {
  FileHandle* handle = WrapperFileLayer::OpenForRead(path, shareWrite);
  // Recording after the open keeps names that could not be opened from using up numbers.
  if (handle != nullptr) RecordName(path);
  return handle;
}

AsyncReadHandle* RecordingFileLayer::OpenForAsyncRead(const char16* path) {
  AsyncReadHandle* inner = WrapperFileLayer::OpenForAsyncRead(path);
  // The wrapper keeps a plain pointer to this layer, so the layer must outlive the handles it
  // gives out.
  return inner != nullptr ? new RecordingAsyncHandle(this, path, inner) : nullptr;
}

AsyncFileRequest* RecordingAsyncHandle::CreateReadRequest(int64 offset, int64 size,
                                                          int32 priorityAndFlags,
                                                          AsyncFileCompletion&& completion,
                                                          uint8* userBuffer) {
  // Flags and priority share one value, so the bit is tested by itself: kPrecacheRead | 3 is
  // skipped, 3 is recorded.
  if ((priorityAndFlags & kPrecacheRead) == 0) owner_->RecordName(path_.Chars());
  return inner_->CreateReadRequest(offset, size, priorityAndFlags, std::move(completion),
                                   userBuffer);
}

}  // namespace keel

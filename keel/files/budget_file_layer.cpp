/*
 * Charges bytes written to files against the budgets of the owners those files belong to, and
 * refuses work that a spent budget cannot take. BudgetFileLayer asks the registry before an open
 * for writing, a rename or a single-file copy reaches the lower layer, and wraps the opened handle
 * in a BudgetFileHandle that reports how the file grows or shrinks. Renames, copies and removals
 * update the registry after they succeed, while directory operations ask it to rescan. The layer
 * and its handles share one OpenFileRegistry, which holds the totals. Two console commands print
 * those totals and write a file of zeros to try a budget.
 */
#include "keel/files/budget_file_layer.h"

#include <algorithm>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_to_number.h"
#include "keel/containers/sorting.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/files/file_service.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/file_path.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/serial_stream.h"

namespace keel {
namespace {

// Turns bytes into MiB for the usage list: 524288 bytes print as 0.50.
constexpr double kReportScale = 1.0 / 1048576.0;

// Keeps the owner's total in line with what this handle writes.
class BudgetFileHandle final : public FileHandle {
 public:
  // Takes ownership of inner. size_ starts at the file's present length, so an append is charged
  // on top of what is there: with 10 bytes in the file, writing 5 reports 15.
  BudgetFileHandle(FileHandle* inner, WideString path, OpenFileRegistry* registry)
      : inner_(inner), size_(inner->Size()), path_(std::move(path)), registry_(registry) {}
  // Reports even when nothing was written, so a file that its open truncated still gets its new
  // size into the registry.
  ~BudgetFileHandle() override {
    registry_->UpdateFileSize(path_.Chars(), size_, false);
    delete inner_;
  }
  BudgetFileHandle(const BudgetFileHandle&) = delete;
  BudgetFileHandle& operator=(const BudgetFileHandle&) = delete;

  int64 Tell() override { return inner_->Tell(); }
  bool Seek(int64 position) override { return inner_->Seek(position); }
  bool SeekFromEnd(int64 offset) override { return inner_->SeekFromEnd(offset); }
  bool Read(void* destination, int64 bytes) override { return inner_->Read(destination, bytes); }
  // With size_ 100 and the position at 90, writing 20 bytes asks for 110, a growth of 10; writing
  // 5 asks for 100, no growth at all.
  bool Write(const void* source, int64 bytes) override {
    // A write inside the file grows it only by what passes its end.
    const int64 newSize = std::max(size_, inner_->Tell() + bytes);
    // The bytes are charged before they are written, and true lets the registry refuse them. On
    // refusal size_ stays as it was and the lower handle is not touched.
    if (!registry_->UpdateFileSize(path_.Chars(), newSize, true)) {
      KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"Write to %s refused: its owner's budget is spent",
               path_.Chars());
      return false;
    }
    const bool written = inner_->Write(source, bytes);
    // A failed write may still have stored part of its bytes, so the real size is read back and
    // replaces the charge made above. This correction passes false because it states what is
    // already in storage.
    size_ = written ? newSize : inner_->Size();
    if (!written) registry_->UpdateFileSize(path_.Chars(), size_, false);
    return written;
  }
  // Flushing adds no byte, so a budget spent exactly does not fail it.
  bool Flush(bool fullFlush) override {
    const bool flushed = inner_->Flush(fullFlush);
    registry_->UpdateFileSize(path_.Chars(), size_, false);
    return flushed;
  }
  bool Resize(int64 newSize) override {
    // Only growth can be refused. A shrink goes through even when the budget is spent, which lets
    // a full owner win bytes back.
    if (newSize > size_ && !registry_->UpdateFileSize(path_.Chars(), newSize, true)) {
      KEEL_LOG(FileOpenTrackingLog, kLogLevelError,
               u"Resize of %s refused: its owner's budget is spent", path_.Chars());
      return false;
    }
    const bool resized = inner_->Resize(newSize);
    // Read back whether or not the resize worked, so growth that was charged but did not happen
    // leaves the total again.
    size_ = inner_->Size();
    registry_->UpdateFileSize(path_.Chars(), size_, false);
    return resized;
  }
  int64 Size() override { return inner_->Size(); }

 private:
  FileHandle* inner_;
  // The size as this handle last knew it; the destructor and Flush report it without asking the
  // lower handle.
  int64 size_;
  WideString path_;
  // Not owned. It must outlive the handle, whose destructor still reports to it.
  OpenFileRegistry* registry_;
};

void ReportUsage(LogDevice& output) { PrintBudgetOwnerUsage(OpenFileRegistry::Get(), output); }

void ZeroFileCommand(const ConsoleArguments& arguments) {
  WriteZeroFile(arguments, BudgetFileLayer::kZeroFileRoot);
}

ConsoleCommandHandle g_reportCommand(
    u"fileBudgets", u"Lists every file budget owner's use and limit, in MiB.",
    ConsoleOutputHandler::BindFunction(&ReportUsage));
ConsoleCommandHandle g_zeroFileCommand(
    u"fileBudgetZeroFile",
    u"fileBudgetZeroFile <path> <bytes>: writes a file of that many zero bytes, to try a file "
    u"budget; only below /tmp/keel/.",
    ConsoleArgsHandler::BindFunction(&ZeroFileCommand));

}  // namespace

bool BudgetFileLayer::ShouldUse(FileLayer* /*inner*/, const char16* commandLine) {
  return CommandLineHasSwitch(commandLine, kName) ||
         CommandLineHasSwitch(commandLine, kBudgetsSwitch);
}

FileHandle* BudgetFileLayer::OpenForWrite(const char16* path, bool append, bool shareRead) {
  // Asked before the lower layer opens, because the open itself can create or truncate the file.
  if (registry_->IsOwnerFull(path)) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"Opening %s refused: its owner's budget is spent",
             path);
    return nullptr;
  }
  FileHandle* inner = WrapperFileLayer::OpenForWrite(path, append, shareRead);
  // When RecordFile returns false the file is not counted, and the caller gets the lower handle
  // unwrapped. A null handle returns first, so a failed open records nothing.
  if (inner == nullptr || !registry_->RecordFile(path, 0)) return inner;
  return new BudgetFileHandle(inner, NormalizeFilePath(path), registry_);
}

bool BudgetFileLayer::RemoveFile(const char16* path) {
  if (!WrapperFileLayer::RemoveFile(path)) return false;
  registry_->RemoveFile(path);
  return true;
}

void BudgetFileLayer::RecordSize(const char16* path) {
  const int64 size = WrapperFileLayer::FileByteCount(path);
  // The update passes false: the bytes are already in storage, so they are counted even if they
  // take the owner past its limit.
  if (registry_->RecordFile(path, size)) registry_->UpdateFileSize(path, size, false);
}

bool BudgetFileLayer::RenameFile(const char16* to, const char16* from) {
  // Asks whether the owner is already full, not whether the file fits: an owner with 10 bytes left
  // still accepts a 300-byte file.
  if (registry_->IsOwnerFull(to)) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"Moving a file to %s refused: its owner's budget is spent",
             to);
    return false;
  }
  if (!WrapperFileLayer::RenameFile(to, from)) return false;
  // The old name is forgotten first, so if both names are the same path the file still ends up
  // recorded.
  registry_->RemoveFile(from);
  RecordSize(to);
  return true;
}

bool BudgetFileLayer::ReplaceFile(const char16* to, const char16* from) {
  if (!WrapperFileLayer::ReplaceFile(to, from)) return false;
  registry_->RemoveFile(from);
  RecordSize(to);
  return true;
}

bool BudgetFileLayer::CopyFile(const char16* to, const char16* from, bool readShareWrite,
                               bool writeShareRead) {
  if (registry_->IsOwnerFull(to)) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"Copying a file to %s refused: its owner's budget is spent",
             to);
    return false;
  }
  if (!WrapperFileLayer::CopyFile(to, from, readShareWrite, writeShareRead)) return false;
  RecordSize(to);
  return true;
}

bool BudgetFileLayer::RemoveDirectory(const char16* path) {
  const bool removed = WrapperFileLayer::RemoveDirectory(path);
  // The rescan runs whatever the result, as do those of the two tree operations below: a tree
  // operation that fails halfway may already have changed files.
  registry_->ScheduleRescan(path);
  return removed;
}

bool BudgetFileLayer::RemoveDirectoryTree(const char16* path) {
  const bool removed = WrapperFileLayer::RemoveDirectoryTree(path);
  registry_->ScheduleRescan(path);
  return removed;
}

bool BudgetFileLayer::CopyTree(const char16* destDir, const char16* sourceDir, bool overwrite) {
  const bool copied = WrapperFileLayer::CopyTree(destDir, sourceDir, overwrite);
  registry_->ScheduleRescan(destDir);
  return copied;
}

void PrintBudgetOwnerUsage(OpenFileRegistry& registry, LogDevice& output) {
  const HashMap<WideString, BudgetUsage> usage = registry.OwnerUsage();
  GrowableArray<WideString> owners;
  for (const auto& entry : usage) owners.Add(entry.key);
  if (owners.Count() == 0) {
    output.PrintLine(u"No file budget owner exists.");
    return;
  }
  // A hash map gives its keys in no useful order, so the names are sorted, ignoring case, to keep
  // the list stable to read.
  IntroSort(owners.Data(), owners.Count(), [](const WideString& a, const WideString& b) {
    return StringCompareNoCase(a.Chars(), b.Chars()) < 0;
  });
  for (const WideString& owner : owners) {
    // Find cannot miss here, since each name was taken from this same map.
    const BudgetUsage& entry = *usage.Find(owner);
    output.Printf(u"%s: %.2f MiB of %.2f MiB", owner.Chars(),
                  static_cast<double>(entry.totalBytes) * kReportScale,
                  static_cast<double>(entry.limitBytes) * kReportScale);
  }
}

void WriteZeroFile(const ConsoleArguments& arguments, const char16* root) {
  if (arguments.Count() < 2) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"The zero-file command takes a path and a byte count");
    return;
  }
  const WideString path = NormalizeFilePath(arguments[0].Chars());
  const WideString normalRoot = NormalizeFilePath(root);
  // Compared as the storage resolves them: a link below the root may lead anywhere.
  const WideString resolvedPath = ResolveFilePath(path.Chars());
  const WideString resolvedRoot = ResolveFilePath(normalRoot.Chars());
  const int32 below = PathPartBelowRoot(resolvedPath.Chars(), resolvedRoot.Chars());
  // A negative result means the path is not below the root, and a result equal to the path's
  // length means it is the root itself, which cannot be written as a file.
  if (below < 0 || below == resolvedPath.Len()) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"The zero-file command writes only below %s, not %s",
             normalRoot.Chars(), path.Chars());
    return;
  }
  // The count must be a whole number the pieces can count to; any other text is not
  // understood, rather than read as the number it begins with or saturated to 2 GiB.
  const char16* countText = arguments[1].Chars();
  const char16* countEnd = nullptr;
  const int64 requested = TextToInt64(countText, &countEnd, 10);
  // "many" stops the parser at its first character and "12abc" stops it at the a; both are
  // refused. Only text used up to its terminator passes.
  if (countEnd == countText || *countEnd != 0) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError,
             u"The zero-file command takes a byte count, not %s", countText);
    return;
  }
  // Checked while still 64 bits wide, so 2147483648 is seen as too large and the narrowing below
  // loses nothing.
  if (requested <= 0 || requested > BudgetFileLayer::kMaximumZeroFileBytes) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError,
             u"The zero-file command writes 1 to %d bytes; %s is out of range",
             BudgetFileLayer::kMaximumZeroFileBytes, countText);
    return;
  }
  const int32 count = static_cast<int32>(requested);
  SerialStream* writer = FileService::Get()->OpenWriter(path.Chars(), WriteFlags{});
  if (writer == nullptr) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"The zero-file command could not open %s",
             path.Chars());
    return;
  }
  unsigned char zeros[BudgetFileLayer::kZeroPieceBytes] = {};
  // One zeroed buffer serves every piece: 40000 bytes go out as 16384, 16384 and 7232. As a piece
  // never exceeds what is left, written ends exactly at count and cannot overflow.
  for (int32 written = 0; written < count;) {
    const int32 piece = std::min(count - written, BudgetFileLayer::kZeroPieceBytes);
    writer->Serialize(zeros, piece);
    written += piece;
  }
  // The result of Close decides whether the command reports an error, as nothing is checked
  // between pieces. The writer is deleted either way.
  if (!writer->Close()) {
    KEEL_LOG(FileOpenTrackingLog, kLogLevelError, u"The zero-file command could not write %s",
             path.Chars());
  }
  delete writer;
}

}  // namespace keel

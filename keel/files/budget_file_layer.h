// BudgetFileLayer: the wrapper layer, chosen by its name, that keeps the bytes written below
// chosen directories within their owners' budgets (kept in the OpenFileRegistry).
#pragma once

#include "keel/diagnostics/console/console_command.h"
#include "keel/files/open_file_registry.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {

// Files opened for writing, copied or renamed into an owner's directories are recorded, and
// their sizes follow the writes; an owner with no byte left refuses opens for writing, copies
// and renames into its directories, and a write that would take it past its limit is refused
// before anything is written. Removed files are forgotten; after a directory removal or a tree
// copy the registry rescans the directory. Refusals are errors on FileBudget.
class BudgetFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"WriteBudget";
  // A second switch that asks for the layer.
  static constexpr const char16* kBudgetsSwitch = u"FileBudgets";
  // The zero-file command writes only below this directory.
  static constexpr const char16* kZeroFileRoot = u"/tmp/keel/";
  // The piece the zero-file command writes at a time.
  static constexpr int32 kZeroPieceBytes = 16384;
  // The largest file it writes.
  static constexpr int32 kMaximumZeroFileBytes = 0x7fffffff;

  // The process's registry by default.
  explicit BudgetFileLayer(OpenFileRegistry* registry = &OpenFileRegistry::Get())
      : registry_(registry) {}

  const char16* Name() const override { return kName; }
  bool ShouldUse(FileLayer* inner, const char16* commandLine) override;

  FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) override;
  bool RemoveFile(const char16* path) override;
  bool RenameFile(const char16* to, const char16* from) override;
  // The saving stream puts its temporary file in place with this: the temporary file is
  // forgotten and the target takes its new size. It is never refused, since the bytes were
  // counted when the temporary file was written.
  bool ReplaceFile(const char16* to, const char16* from) override;
  bool CopyFile(const char16* to, const char16* from, bool readShareWrite,
                bool writeShareRead) override;
  bool RemoveDirectory(const char16* path) override;
  bool RemoveDirectoryTree(const char16* path) override;
  bool CopyTree(const char16* destDir, const char16* sourceDir, bool overwrite) override;

 private:
  // A recorded file takes the size it has now, whether or not it was recorded before.
  void RecordSize(const char16* path);

  OpenFileRegistry* registry_;
};

// The console commands' work: one line per owner (by name) with its use and limit in MiB, or a
// line saying there is none; and a file of count zero bytes (the arguments: path, count, 1 to
// kMaximumZeroFileBytes) written in pieces of kZeroPieceBytes through the file service, refused
// unless the path lies below root once both are resolved (symbolic links included). A count
// that is not a whole number in that range is refused with an error, as the path is.
void PrintBudgetOwnerUsage(OpenFileRegistry& registry, LogDevice& output);
void WriteZeroFile(const ConsoleArguments& arguments, const char16* root);

}  // namespace keel

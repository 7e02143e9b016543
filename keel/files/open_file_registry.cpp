/*
 * Keeps, for each named owner, the sizes of the files charged to it and their total, to be
 * compared with a byte limit. Paths are normalised on entry, then charged to the owner whose
 * directory holds them, or else to the default owner. One map leads from path to owner name and
 * each owner maps its paths to sizes; both change under the same write lock, so the totals stay
 * equal to the sums of the recorded sizes. Rescans run as background tasks and bring the records
 * in line with the disk through the same public calls.
 */
#include "keel/files/open_file_registry.h"

#include <limits>
#include <utility>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/callbacks/bound_function.h"
#include "keel/files/file_service.h"
#include "keel/platform/file_path.h"
#include "keel/platform/spin_wait.h"
#include "keel/tasks/dependent_task.h"

namespace keel {
namespace {

// Any worker of the background set, at normal priority.
constexpr int32 kRescanThread = 2303;

}  // namespace

OpenFileRegistry& OpenFileRegistry::Get() {
  // Never destroyed: the budget layer and its handles may still be used during exit.
  static OpenFileRegistry* const registry = new OpenFileRegistry();
  return *registry;
}

// A queued rescan holds a plain pointer to this registry, so destruction waits until the count of
// pending ones is zero.
OpenFileRegistry::~OpenFileRegistry() {
  SpinWaitUntil(BoundFunction<bool()>(
                    [this] { return pendingRescans_.load(std::memory_order_acquire) == 0; }),
                0.001f);
}

// Setting an existing owner again replaces its limit and directories but keeps its files and
// total. Files already recorded are not moved to another owner when directories change.
void OpenFileRegistry::SetOwner(const char16* name, int64 limitBytes,
                                const GrowableArray<WideString>& directories) {
  ScopedWriteLock hold(lock_);
  CountedRef<BudgetOwner>* found = owners_.Find(WideString(name));
  if (found == nullptr) {
    CountedRef<BudgetOwner> owner = MakeCounted<BudgetOwner>();
    owner->name = WideString(name);
    found = owners_.Add(WideString(name), std::move(owner));
  }
  BudgetOwner* owner = found->Get();
  owner->limitBytes = limitBytes;
  owner->directories.Clear();
  for (const WideString& directory : directories) {
    owner->directories.Add(NormalizeFilePath(directory.Chars()));
  }
}

void OpenFileRegistry::SetDefaultOwnerName(const char16* name) {
  ScopedWriteLock hold(lock_);
  defaultOwnerName_ = WideString(name);
}

// The caller must hold the lock, and the path must already be normalised. The pointer stays owned
// by the map.
BudgetOwner* OpenFileRegistry::OwnerOf(const WideString& path) {
  const WideString* name = pathOwners_.Find(path);
  if (name == nullptr) return nullptr;
  CountedRef<BudgetOwner>* owner = owners_.Find(*name);
  return owner != nullptr ? owner->Get() : nullptr;
}

// Needs the write lock. The size is added only for a path new to this owner, so a repeated call
// cannot count the file twice.
void OpenFileRegistry::AddToOwner(BudgetOwner* owner, const WideString& path, int64 size) {
  if (owner->files.Find(path) == nullptr) {
    owner->files.Add(path, size);
    owner->totalBytes += size;
    KEEL_LOG(FileOpenTrackingLog, kLogLevelLog, u"Recorded %s for %s", path.Chars(),
             owner->name.Chars());
  }
  *pathOwners_.FindOrInsert(path) = owner->name;
}

// The first owner found with a directory containing the path wins; the default owner is tried only
// when none has one. Null means that nobody is charged for the file.
BudgetOwner* OpenFileRegistry::OwnerBelow(const WideString& path) {
  for (auto& entry : owners_) {
    BudgetOwner* owner = entry.value.Get();
    for (const WideString& directory : owner->directories) {
      if (PathPartBelowRoot(path.Chars(), directory.Chars()) >= 0) return owner;
    }
  }
  if (defaultOwnerName_.IsEmpty()) return nullptr;
  CountedRef<BudgetOwner>* owner = owners_.Find(defaultOwnerName_);
  return owner != nullptr ? owner->Get() : nullptr;
}

bool OpenFileRegistry::RecordFile(const char16* path, int64 size) {
  const WideString normal = NormalizeFilePath(path);
  ScopedWriteLock hold(lock_);
  // A known path counts as success but keeps its recorded size; UpdateFileSize is what changes it.
  if (pathOwners_.Find(normal) != nullptr) return true;
  BudgetOwner* owner = OwnerBelow(normal);
  if (owner == nullptr) return false;
  AddToOwner(owner, normal, size);
  return true;
}

bool OpenFileRegistry::UpdateFileSize(const char16* path, int64 newSize, bool checkLimit) {
  const WideString normal = NormalizeFilePath(path);
  // One exclusive hold from the lookup to the change, so that a removal between them cannot
  // bring a forgotten file back into a total.
  ScopedWriteLock hold(lock_);
  BudgetOwner* owner = OwnerOf(normal);
  if (owner == nullptr) return true;
  int64* size = owner->files.Find(normal);
  if (size == nullptr) {
    owner->files.Add(normal, newSize);
    owner->totalBytes += newSize;
    return true;
  }
  // Only the difference is charged. With a total of 90, a limit of 100 and a file growing from 30
  // to 40, the new total is 100 and passes; growing to 45 gives 105 and is refused with nothing
  // changed. A negative limit means no limit.
  const int64 newTotal = owner->totalBytes + newSize - *size;
  if (checkLimit && owner->limitBytes >= 0 && newTotal > owner->limitBytes) return false;
  *size = newSize;
  owner->totalBytes = newTotal;
  return true;
}

bool OpenFileRegistry::IsOwnerFull(const char16* path) {
  const WideString normal = NormalizeFilePath(path);
  ScopedReadLock hold(lock_);
  // A file not written yet counts against the owner that would receive it.
  BudgetOwner* owner = OwnerOf(normal);
  if (owner == nullptr) owner = OwnerBelow(normal);
  if (owner == nullptr) return false;
  const int64 limit =
      owner->limitBytes < 0 ? std::numeric_limits<int64>::max() : owner->limitBytes;
  // Full means that not even one more byte fits: with a limit of 100, a total of 99 leaves 1 and
  // is not full, while 100 leaves 0 and is.
  return limit - owner->totalBytes < 1;
}

bool OpenFileRegistry::RemoveFile(const char16* path) {
  const WideString normal = NormalizeFilePath(path);
  ScopedWriteLock hold(lock_);
  BudgetOwner* owner = OwnerOf(normal);
  if (owner == nullptr) return false;
  pathOwners_.Remove(normal);
  int64 size = 0;
  if (!owner->files.RemoveAndCopyOut(normal, size)) return false;
  owner->totalBytes -= size;
  KEEL_LOG(FileOpenTrackingLog, kLogLevelLog, u"Forgot %s of %s", normal.Chars(), owner->name.Chars());
  return true;
}

void OpenFileRegistry::ScheduleRescan(const char16* directory) {
  // Counted before the launch, so the destructor cannot see zero while a task is still waiting to
  // start. The task lowers the count as its last step, after its final use of the registry.
  pendingRescans_.fetch_add(1, std::memory_order_acq_rel);
  WideString copy = NormalizeFilePath(directory);
  LaunchFunctionTask(kRescanThread, BoundFunction<void()>([this, copy = std::move(copy)] {
                       Rescan(copy);
                       pendingRescans_.fetch_sub(1, std::memory_order_acq_rel);
                     }));
}

void OpenFileRegistry::Rescan(const WideString& directory) {
  KEEL_LOG(FileOpenTrackingLog, kLogLevelLog, u"Rescanning %s", directory.Chars());
  FileService* files = FileService::Get();
  // RecordFile takes the write lock for each file, so no lock is held across the walk. Returning
  // true keeps the walk going.
  auto record = [this](const char16* path, const EntryInfo& info) {
    if (!info.IsDirectory() && info.byteCount != -1) RecordFile(path, info.byteCount);
    return true;
  };
  files->VisitTreeWithInfo(directory.Chars(), record);
  // Vanished paths are collected first and removed afterwards, because RemoveFile needs the write
  // lock and changes the map being iterated here.
  GrowableArray<WideString> gone;
  {
    ScopedReadLock hold(lock_);
    for (const auto& entry : pathOwners_) {
      if (PathPartBelowRoot(entry.key.Chars(), directory.Chars()) >= 0 &&
          !files->HasFile(entry.key.Chars())) {
        gone.Add(entry.key);
      }
    }
  }
  for (const WideString& path : gone) RemoveFile(path.Chars());
}

// Returns a copy taken under one read lock, so the figures belong to the same moment. An unlimited
// owner appears with its negative limit.
HashMap<WideString, BudgetUsage> OpenFileRegistry::OwnerUsage() {
  HashMap<WideString, BudgetUsage> usage;
  ScopedReadLock hold(lock_);
  for (const auto& entry : owners_) {
    usage.Add(entry.key, BudgetUsage{entry.value->totalBytes, entry.value->limitBytes});
  }
  return usage;
}

}  // namespace keel

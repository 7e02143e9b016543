// OpenFileRegistry: the process's record of the files written below the directories of budget
// owners, with each owner's byte total and limit, kept by the write-budget file layer.
#pragma once

#include <atomic>

#include "keel/base/read_write_lock.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct BudgetOwner {
  WideString name;
  int64 totalBytes = 0;  // the sum of the recorded sizes
  int64 limitBytes = -1;  // negative: no limit
  GrowableArray<WideString> directories;  // normalised
  HashMap<WideString, int64, WideStringExactRules> files;  // path to size
};

struct BudgetUsage {
  int64 totalBytes = 0;
  int64 limitBytes = -1;
};

// Paths are normalised before every lookup and compare exactly, as the file system does; owner
// names compare without case. A file
// belongs to the first owner (in the owners' slot order) one of whose directories holds it,
// else to the default owner when there is one. Any thread may call it.
class OpenFileRegistry {
 public:
  // The process's registry, made on first use and kept to the end of the process.
  static OpenFileRegistry& Get();

  OpenFileRegistry() = default;
  // Waits for the rescans still running on it.
  ~OpenFileRegistry();
  OpenFileRegistry(const OpenFileRegistry&) = delete;
  OpenFileRegistry& operator=(const OpenFileRegistry&) = delete;

  // Adds an owner, or gives an existing one new directories and a new limit (its files stay).
  void SetOwner(const char16* name, int64 limitBytes, const GrowableArray<WideString>& directories);
  // The owner of the files below no owner's directories; empty: none.
  void SetDefaultOwnerName(const char16* name);

  // Adds the file to its owner with that size; true when it has one. A file recorded already
  // keeps its size.
  bool RecordFile(const char16* path, int64 size);
  // Gives a recorded file its new size. With checkLimit, a size that takes the owner past its
  // limit is refused (false) and nothing changes. A file of no owner answers true.
  bool UpdateFileSize(const char16* path, int64 newSize, bool checkLimit);
  // The owner the file has, or would have when written, has no byte left.
  bool IsOwnerFull(const char16* path);
  // Forgets the file; false when it was not recorded.
  bool RemoveFile(const char16* path);
  // Brings the records below the directory in line with the storage, on a background worker
  // (here, at once, when there is no task scheduler): files found are recorded, recorded
  // files that are gone are forgotten.
  void ScheduleRescan(const char16* directory);
  // A snapshot of every owner's use and limit, by owner name.
  HashMap<WideString, BudgetUsage> OwnerUsage();

 private:
  void Rescan(const WideString& directory);
  // Under the lock: the owner the file is recorded with; the owner a new file would go to.
  BudgetOwner* OwnerOf(const WideString& path);
  BudgetOwner* OwnerBelow(const WideString& path);
  void AddToOwner(BudgetOwner* owner, const WideString& path, int64 size);

  ReadWriteLock lock_;
  WideString defaultOwnerName_;
  HashMap<WideString, CountedRef<BudgetOwner>> owners_;
  HashMap<WideString, WideString, WideStringExactRules> pathOwners_;
  std::atomic<int32> pendingRescans_{0};
};

}  // namespace keel

// The settings of a container (identity, flags, keys) and of the writers that produce
// containers (compression, block size, alignment, the shared byte budget).
#pragma once

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/containers/container_signing.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {

struct ContainerSettings {
  uint64 containerId = ~uint64(0);
  uint8 containerFlags = 0;  // ContainerFlags
  uint32 encryptionKeyId[4] = {};
  AesKey key;                       // used when the container is encrypted
  SigningKey signingKey = nullptr;  // used when it is signed
};

// What a caller fills in; ContainerWriterSettings::Initialize takes it.
struct ContainerWriterOptions {
  NameValue compressionFormat;
  int64 compressionBlockSize = 65536;
  int64 boundarySize = 0;   // 0: none; else no entry straddles a multiple of it
  int64 dataAlignment = 0;  // file alignment of entries marked alignData
  int64 budgetOverride = 0;
  bool writeListing = false;
  bool writeSideRecord = false;
};

// Shared by every writer made with it; the budget bounds the bytes added and not yet written
// across all of them, so a fast producer waits instead of exhausting memory.
struct ContainerWriterSettings {
  static constexpr int64 kDefaultBudgetBytes = 10737418240LL;  // 10 GiB

  ContainerWriterSettings();
  ~ContainerWriterSettings();
  ContainerWriterSettings(const ContainerWriterSettings&) = delete;
  ContainerWriterSettings& operator=(const ContainerWriterSettings&) = delete;

  static constexpr int64 kMinimumCompressionBlockSize = 16;
  static constexpr int64 kMaximumCompressionBlockSize = 8388608;

  // Copies the options in; a budgetOverride that is not 0 replaces the budget. Code 11, and
  // nothing copied, for a block size that is not a power of two from 16 to 8,388,608.
  OperationStatus* Initialize(OperationStatus* out, const ContainerWriterOptions& options);

  NameValue compressionFormat;
  int64 compressionBlockSize = 0;
  int64 boundarySize = 0;
  int64 dataAlignment = 0;
  int64 budgetOverride = 0;
  bool writeListing = false;
  bool writeSideRecord = false;
  Lock budgetLock;
  SyncEventHandle* budgetEvent;  // triggered whenever budget is given back
  int64 budgetBytes = kDefaultBudgetBytes;  // what may still be added
  int64 budgetTotal = kDefaultBudgetBytes;  // the whole budget: no entry can be this large
};

}  // namespace keel

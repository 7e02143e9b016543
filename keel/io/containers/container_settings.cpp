#include "keel/io/containers/container_settings.h"

namespace keel {

ContainerWriterSettings::ContainerWriterSettings() : budgetEvent(SyncEventPool::Acquire(false)) {}

ContainerWriterSettings::~ContainerWriterSettings() { SyncEventPool::Release(budgetEvent); }

OperationStatus* ContainerWriterSettings::Initialize(OperationStatus* out,
                                                     const ContainerWriterOptions& options) {
  // The table keeps block sizes and offsets inside blocks in 24-bit fields and readers need
  // a power of two of at least one cipher block.
  const int64 size = options.compressionBlockSize;
  if (size < kMinimumCompressionBlockSize || size > kMaximumCompressionBlockSize ||
      (size & (size - 1)) != 0) {
    *out = OperationStatus(StatusCode::kInvalidArgument,
                           WideString(u"The compression block size must be a power of two from 16 to 8388608."));
    return out;
  }
  compressionFormat = options.compressionFormat;
  compressionBlockSize = options.compressionBlockSize;
  boundarySize = options.boundarySize;
  dataAlignment = options.dataAlignment;
  budgetOverride = options.budgetOverride;
  writeListing = options.writeListing;
  writeSideRecord = options.writeSideRecord;
  if (budgetOverride != 0) {
    ScopedLock hold(budgetLock);
    budgetBytes = budgetTotal = budgetOverride;
  }
  *out = OperationStatus::Success();
  return out;
}

}  // namespace keel

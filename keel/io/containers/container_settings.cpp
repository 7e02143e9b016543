#include "keel/io/containers/container_settings.h"

namespace keel {

ContainerWriterSettings::ContainerWriterSettings() : budgetEvent(SyncEventPool::Acquire(false)) {}

ContainerWriterSettings::~ContainerWriterSettings() { SyncEventPool::Release(budgetEvent); }

OperationStatus* ContainerWriterSettings::Initialize(OperationStatus* out,
                                                     const ContainerWriterOptions& options) {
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

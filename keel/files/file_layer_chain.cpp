/*
 * Builds the stack of file layers that the process works through and lets callers search, tick and
 * shorten it. Building starts from a bottom layer and offers each wrapper in a fixed order the
 * current top; a wrapper that accepts and initializes becomes the new top. FinishLayerChain then
 * removes the read buffer if asked to and tells the remaining layers that the chain is complete.
 * The platform slot is filled on first use with a chain built once per process. Walks go from the
 * top down through LowerLayer until null.
 */
#include "keel/files/file_layer_chain.h"

#include "keel/base/check.h"
#include "keel/base/text_functions.h"
#include "keel/files/budget_file_layer.h"
#include "keel/files/buffered_file_layer.h"
#include "keel/files/logging_file_layer.h"
#include "keel/files/recording_file_layer.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/internal/lasting_instance.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

// Relaxed order is enough, as the flag stands alone and publishes no other data.
std::atomic<bool> g_dropReadBuffering{false};

// The wrappers the chain builder offers, from the lowest.
const char16* const kWrapperOrder[] = {BufferedFileLayer::kName, BudgetFileLayer::kName,
                                       RecordingFileLayer::kName, LoggingFileLayer::kName};

// The process's chain, built once from the command line of that moment.
FileLayer* ProcessChain() {
  // Initialization of a local static runs once even when threads race, so later changes to the
  // command line have no effect on this chain.
  static FileLayer* const top = BuildFileLayerChain(GetPosixFileLayer(), CurrentCommandLine());
  return top;
}

}  // namespace

FileLayerSlot* GetPlatformFileSlot() {
  static FileLayerSlot slot{nullptr};
  return &slot;
}

FileLayer* ResolvePlatformFile(FileLayerSlot* slot) {
  FileLayer* layer = slot->load(std::memory_order_acquire);
  if (layer != nullptr) return layer;
  FileLayer* chain = ProcessChain();
  // Of two first calls, the one that stores first fills the slot for both.
  if (slot->compare_exchange_strong(layer, chain, std::memory_order_acq_rel)) return chain;
  return layer;
}

FileLayer* FindWrapperLayer(const char16* name) {
  if (name == nullptr) return nullptr;
  if (TextCompare(name, LoggingFileLayer::kName) == 0) {
    return LastingInstance<LoggingFileLayer>();
  }
  if (TextCompare(name, BudgetFileLayer::kName) == 0) return LastingInstance<BudgetFileLayer>();
  if (TextCompare(name, RecordingFileLayer::kName) == 0) {
    return LastingInstance<RecordingFileLayer>();
  }
  if (TextCompare(name, BufferedFileLayer::kName) == 0) {
    return LastingInstance<BufferedFileLayer>();
  }
  return nullptr;
}

FileLayer* BuildFileLayerChain(FileLayer* bottom, const char16* commandLine) {
  KEEL_CHECK(bottom != nullptr);
  FileLayer* top = bottom;
  for (const char16* name : kWrapperOrder) {
    FileLayer* wrapper = FindWrapperLayer(name);
    // ShouldUse is asked first, so a wrapper that declines is never initialized. The result is
    // used without a null check because FindWrapperLayer knows each name in kWrapperOrder; a name
    // added there needs a branch in that function too.
    if (wrapper->ShouldUse(top, commandLine) && wrapper->Initialize(top, commandLine)) {
      top = wrapper;
    }
  }
  FinishLayerChain(&top);
  return top;
}

// Takes effect when a chain is finished; one that is already finished keeps its buffering layer.
void SetDropReadBufferingLayer(bool drop) {
  g_dropReadBuffering.store(drop, std::memory_order_relaxed);
}

bool DropsReadBufferingLayer() { return g_dropReadBuffering.load(std::memory_order_relaxed); }

void FinishLayerChain(FileLayer** top) {
  if (DropsReadBufferingLayer()) {
    KEEL_CHECK(top != nullptr && *top != nullptr);
    // Removal comes before the walk below, so the dropped layer gets no OnChainBuilt call.
    if (FileLayer* buffering = FindLayerInChain(top, BufferedFileLayer::kName)) {
      RemoveFileLayerFromChain(top, buffering);
    }
  }
  if (top == nullptr) return;
  for (FileLayer* layer = *top; layer != nullptr; layer = layer->LowerLayer()) {
    layer->OnChainBuilt();
  }
}

FileLayer* FindLayerInChain(FileLayer* const* top, const char16* name) {
  KEEL_CHECK(top != nullptr && *top != nullptr);
  if (name == nullptr) return nullptr;
  for (FileLayer* layer = *top; layer != nullptr; layer = layer->LowerLayer()) {
    // Letter case is ignored, and with equal names the layer nearest the top wins.
    if (StringCompareNoCase(layer->Name(), name) == 0) return layer;
  }
  return nullptr;
}

void ForEachLayerManagementCall(FileLayer* const* top) {
  if (top == nullptr) return;
  for (FileLayer* layer = *top; layer != nullptr; layer = layer->LowerLayer()) layer->Tick();
}

// Unlinks the layer without deleting it. In a chain A over B over C, removing B points A at C and
// leaves *top alone, while removing A makes B the top. The layer must be in the chain, and the
// last one left cannot be removed.
void RemoveFileLayerFromChain(FileLayer** top, FileLayer* layer) {
  KEEL_CHECK_MSG(top != nullptr && *top != nullptr, "removing a layer from an empty chain");
  KEEL_CHECK_MSG(layer != nullptr, "removing a null layer from a chain");
  FileLayer* above = nullptr;
  FileLayer* at = *top;
  while (at != nullptr && at != layer) {
    above = at;
    at = at->LowerLayer();
  }
  KEEL_CHECK_MSG(at != nullptr, "the layer is not in the chain");
  if (above != nullptr) {
    KEEL_CHECK(above->LowerLayer() == layer);
    above->SetLowerLayer(layer->LowerLayer());
    return;
  }
  FileLayer* lower = layer->LowerLayer();
  KEEL_CHECK_MSG(lower != nullptr, "removing the only layer of a chain");
  *top = lower;
  // Called only when the top itself was removed, and after *top is updated, so the layer is
  // already in place when it is told.
  lower->OnBecameTop();
}

}  // namespace keel

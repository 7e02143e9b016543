// The process's chain of file layers: the slot that caches its top, the lookup of wrapper
// layers by name, the chain builder and the operations on a chain.
#pragma once

#include <atomic>

#include "keel/platform/file_layer.h"

namespace keel {

using FileLayerSlot = std::atomic<FileLayer*>;

// The process-wide slot of the top layer: null until the first ResolvePlatformFile.
FileLayerSlot* GetPlatformFileSlot();
// When the slot is empty, fills it with the process's chain (built once: the platform layer
// and the wrappers the command line asks for); answers the slot's layer. Every file operation
// of the library reaches its layer as ResolvePlatformFile(GetPlatformFileSlot()).
FileLayer* ResolvePlatformFile(FileLayerSlot* slot);

// The process-wide instance of the wrapper of that name (compared exactly, case included),
// made on first request; null for any other name. A wrapper instance sits in one chain only.
FileLayer* FindWrapperLayer(const char16* name);

// Stacks on bottom the wrappers whose ShouldUse answers yes, read buffering lowest, then the
// write budgets and open recording, and call logging on top, initialising each with the layer below; then runs FinishLayerChain. Answers
// the top layer. commandLine may be null (no wrapper then asks to be used).
FileLayer* BuildFileLayerChain(FileLayer* bottom, const char16* commandLine);

// Whether FinishLayerChain takes the read-buffering layer out of the chain; false until set.
void SetDropReadBufferingLayer(bool drop);
bool DropsReadBufferingLayer();

// When SetDropReadBufferingLayer is on, the top must be set (a checked error otherwise) and the
// first layer named as the read-buffering wrapper (case ignored) leaves the chain; then every
// layer from the top down gets OnChainBuilt.
void FinishLayerChain(FileLayer** top);
// The first layer from the top whose Name equals name, case ignored; null when none. A null
// top is a checked error.
FileLayer* FindLayerInChain(FileLayer* const* top, const char16* name);
// Tick on every layer from the top down.
void ForEachLayerManagementCall(FileLayer* const* top);
// Unlinks layer from the chain: the layer above it (or the top pointer) takes its lower
// layer. A new top gets OnBecameTop. An empty chain, a null layer, a layer not in the chain
// and removing the only layer are checked errors.
void RemoveFileLayerFromChain(FileLayer** top, FileLayer* layer);

}  // namespace keel

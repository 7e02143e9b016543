#include "keel/startup/hook_module.h"

#include <atomic>
#include <cstdlib>

#include "keel/base/check.h"
#include "keel/platform/module_loader.h"

namespace keel {
namespace {

std::atomic<HookModuleHolder*> g_holder{nullptr};

void DeleteHolderAtExit() { delete g_holder.exchange(nullptr, std::memory_order_acq_rel); }

const bool g_probed = (InitHookModuleAtStart(), true);

}  // namespace

bool HookModuleHolder::Load(const WideString& directory, const WideString& moduleName,
                            const char* entryName) {
  KEEL_CHECK_MSG(module_ == nullptr, "the hook module holder already keeps a module");
  void* module = OpenModuleIn(directory, moduleName);
  if (module == nullptr) return false;
  void* entry = FindModuleEntry(module, entryName);
  if (entry == nullptr) {
    CloseModule(module);
    return false;
  }
  module_ = module;
  entry_ = entry;
  return true;
}

HookModuleHolder* GetHookModuleHolder() {
  // The local static makes exactly one caller build the holder; the others wait and then read
  // the pointer, which the probe may have cleared since.
  static const bool made = [] {
    g_holder.store(new HookModuleHolder, std::memory_order_release);
    std::atexit(&DeleteHolderAtExit);
    return true;
  }();
  (void)made;
  return g_holder.load(std::memory_order_acquire);
}

HookModuleHolder* KeepHolderIfHooked(HookModuleHolder* holder, const WideString& directory,
                                     const WideString& moduleName, const char* entryName) {
  if (holder == nullptr) return nullptr;
  if (holder->Load(directory, moduleName, entryName)) return holder;
  delete holder;
  return nullptr;
}

void InitHookModuleAtStart() {
  if (GetHookModuleHolder() == nullptr) return;
  // Taken out while it is probed, so that nobody reads a holder about to be deleted.
  HookModuleHolder* holder = g_holder.exchange(nullptr, std::memory_order_acq_rel);
  if (holder == nullptr) return;
  g_holder.store(KeepHolderIfHooked(holder, LibraryModuleDirectory(), WideString(kHookModuleName),
                                    kHookEntryName),
                 std::memory_order_release);
}

}  // namespace keel

// HookModuleHolder: the optional hook module, probed once while the library loads, kept loaded
// with its entry when it has one, and otherwise let go again so the library runs without it.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// The module is lib<kHookModuleName>.so in the keel library's own directory (never the loader's
// search path nor the working directory); its entry is the exported C symbol kHookEntryName.
inline constexpr const char16* kHookModuleName = u"keel_hook";
inline constexpr const char* kHookEntryName = "keel_hook_entry";

class HookModuleHolder {
 public:
  HookModuleHolder() = default;
  HookModuleHolder(const HookModuleHolder&) = delete;
  HookModuleHolder& operator=(const HookModuleHolder&) = delete;
  // The module stays mapped: code of the hook may still be reachable while the process ends.
  virtual ~HookModuleHolder() = default;

  // Both null while nothing is loaded.
  void* Module() const { return module_; }
  void* Entry() const { return entry_; }

  // Opens <directory>/lib<moduleName>.so and finds entryName in it; a module without the entry
  // is closed again. True when the holder now keeps a module. The holder must be empty.
  bool Load(const WideString& directory, const WideString& moduleName, const char* entryName);

 private:
  void* module_ = nullptr;
  void* entry_ = nullptr;
};

// The process's holder: made on first use from any thread (its deletion at exit registered
// then); null once the start-up probe found no hook.
HookModuleHolder* GetHookModuleHolder();

// The start-up probe on a holder: keeps and answers it when the module has its entry,
// otherwise deletes it and answers null. A missing module or entry is not an error.
HookModuleHolder* KeepHolderIfHooked(HookModuleHolder* holder, const WideString& directory,
                                     const WideString& moduleName, const char* entryName);

// Runs while the library loads: probes the fixed module beside the library.
void InitHookModuleAtStart();

}  // namespace keel

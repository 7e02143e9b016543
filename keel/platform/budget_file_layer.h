// BudgetFileLayer: the wrapper layer, chosen by its name, that keeps the bytes written below
// chosen directories within their owners' budgets.
#pragma once

#include "keel/platform/command_line_switches.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {

// The owner registry and the refusals are not built yet: the layer takes its place in the
// chain and hands every call down unchanged.
class BudgetFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"WriteBudget";
  // A second switch that asks for the layer.
  static constexpr const char16* kBudgetsSwitch = u"FileBudgets";

  const char16* Name() const override { return kName; }
  bool ShouldUse(FileLayer* /*inner*/, const char16* commandLine) override {
    return CommandLineHasSwitch(commandLine, kName) ||
           CommandLineHasSwitch(commandLine, kBudgetsSwitch);
  }
};

}  // namespace keel

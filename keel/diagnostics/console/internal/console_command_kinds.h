// The command kinds with a handler: one class per handler signature, each passing Execute's
// arguments on as its handler takes them; built by the registry only.
#pragma once

#include <type_traits>

#include "keel/diagnostics/console/console_command.h"

namespace keel::console_internal {

template <typename Handler>
class HandlerConsoleCommand final : public ConsoleCommand {
 public:
  HandlerConsoleCommand(const Handler& handler, const char16* help, uint32 flags)
      : ConsoleCommand(help, flags), handler_(handler) {}

  bool Execute(const ConsoleArguments& args, void*, LogDevice& output) override {
    auto* instance = handler_.GetInstance();
    if (instance == nullptr) return false;
    if constexpr (std::is_same_v<Handler, ConsoleArgsHandler>) {
      return instance->ExecuteIfSafe(args);
    } else if constexpr (std::is_same_v<Handler, ConsolePlainHandler>) {
      return instance->ExecuteIfSafe();
    } else if constexpr (std::is_same_v<Handler, ConsoleOutputHandler>) {
      return instance->ExecuteIfSafe(output);
    } else {
      static_assert(std::is_same_v<Handler, ConsoleArgsOutputHandler>, "not a command handler");
      return instance->ExecuteIfSafe(args, output);
    }
  }

 private:
  Handler handler_;
};

}  // namespace keel::console_internal

// ConsoleCommand: a named action run from console input, with a handler of one of the
// signatures below, or with none (a name the host or another handler answers).
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/console/console_object.h"
#include "keel/diagnostics/log_device.h"
#include "keel/strings/wide_string.h"

namespace keel {

using ConsoleArguments = GrowableArray<WideString>;

// The handler signatures, one registration operation each.
using ConsoleArgsHandler = Callback<void(const ConsoleArguments&)>;
using ConsolePlainHandler = Callback<void()>;
using ConsoleOutputHandler = Callback<void(LogDevice&)>;
using ConsoleArgsOutputHandler = Callback<void(const ConsoleArguments&, LogDevice&)>;

class ConsoleCommand : public ConsoleObject {
 public:
  ConsoleCommand(const char16* help, uint32 flags) : ConsoleObject(help, flags) {}

  ConsoleCommand* AsCommand() override { return this; }

  // Runs the handler with what it takes of the arguments, the context and the output device.
  // True when the handler ran; a command without a handler, or whose handler could not run,
  // answers false, so the caller may offer the line to someone else.
  virtual bool Execute(const ConsoleArguments& args, void* context, LogDevice& output);
};

}  // namespace keel

// ByteKeyedCallbackRegistry: callbacks waiting for a stage of the process (a byte), run when
// the stage is reached; one added once its stage has been reached runs at once.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"

namespace keel {

class ByteKeyedCallbackRegistry {
 public:
  // Runs function now when the stage has been reached (an unbound function is a checked error
  // then); otherwise keeps it for the stage. An unbound function for a stage still to come is
  // kept and never runs.
  static void Add(uint8 stage, BoundFunction<void()> function);
  // Marks the stage reached and runs its waiting callbacks, the last added first; they are
  // not kept. Reaching a stage again runs nothing.
  static void ReachStage(uint8 stage);
  static bool IsStageReached(uint8 stage);
  // The callbacks waiting for the stage.
  static int32 WaitingCount(uint8 stage);
};

}  // namespace keel

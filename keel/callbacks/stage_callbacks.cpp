/*
 * Holds a reached flag and a list of waiting callbacks for each of the 256 byte values in one
 * table. Adding looks at the flag to run or store the function; reaching a stage sets the flag and
 * empties the list before broadcasting it.
 */
#include "keel/callbacks/stage_callbacks.h"

#include "keel/base/check.h"
#include "keel/callbacks/callback_list.h"

namespace keel {
namespace {

// Registration and stages belong to start-up and the main thread: nothing here locks.
struct StageTable {
  bool reached[256] = {};
  CallbackList<void()> waiting[256];
};

StageTable& Table() {
  static StageTable table;
  return table;
}

}  // namespace

void ByteKeyedCallbackRegistry::Add(uint8 stage, BoundFunction<void()> function) {
  StageTable& table = Table();
  if (table.reached[stage]) {
    function.CheckBound();
    function.Invoke();
    return;
  }
  table.waiting[stage].Add(Callback<void()>::BindLambda(std::move(function)));
}

void ByteKeyedCallbackRegistry::ReachStage(uint8 stage) {
  StageTable& table = Table();
  if (table.reached[stage]) return;
  // Set before the broadcast, so a callback that adds another for this stage has it run at once
  // instead of stored for good.
  table.reached[stage] = true;
  CallbackList<void()> waiting = table.waiting[stage];
  table.waiting[stage] = CallbackList<void()>();
  waiting.Broadcast();
}

bool ByteKeyedCallbackRegistry::IsStageReached(uint8 stage) { return Table().reached[stage]; }

int32 ByteKeyedCallbackRegistry::WaitingCount(uint8 stage) { return Table().waiting[stage].Count(); }

}  // namespace keel

/*
 * Checks that callbacks wait for their stage, run once in reverse order of addition, and run at
 * once when the stage is already reached. The stage table lasts for the whole process and a stage
 * cannot be unreached, so the tests use different stage numbers.
 */
#include "keel/callbacks/stage_callbacks.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(StageCallbacksTest, CallbacksWaitForTheirStageAndRunOnce) {
  constexpr uint8 kStage = 201;
  std::string ran;
  ByteKeyedCallbackRegistry::Add(kStage, BoundFunction<void()>([&ran] { ran += "a"; }));
  ByteKeyedCallbackRegistry::Add(kStage, BoundFunction<void()>([&ran] { ran += "b"; }));
  // Stage 202 must stay unreached in this process: the stored function refers to a local string
  // that is gone after the test.
  ByteKeyedCallbackRegistry::Add(kStage + 1, BoundFunction<void()>([&ran] { ran += "x"; }));
  EXPECT_EQ(ran, "");
  EXPECT_EQ(ByteKeyedCallbackRegistry::WaitingCount(kStage), 2);
  ByteKeyedCallbackRegistry::ReachStage(kStage);
  EXPECT_EQ(ran, "ba");  // the last added first
  EXPECT_TRUE(ByteKeyedCallbackRegistry::IsStageReached(kStage));
  EXPECT_FALSE(ByteKeyedCallbackRegistry::IsStageReached(kStage + 1));
  EXPECT_EQ(ByteKeyedCallbackRegistry::WaitingCount(kStage), 0);
  ByteKeyedCallbackRegistry::ReachStage(kStage);
  EXPECT_EQ(ran, "ba");
}

TEST(StageCallbacksTest, ACallbackForAReachedStageRunsAtOnce) {
  constexpr uint8 kStage = 210;
  ByteKeyedCallbackRegistry::ReachStage(kStage);
  int runs = 0;
  ByteKeyedCallbackRegistry::Add(kStage, BoundFunction<void()>([&runs] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ByteKeyedCallbackRegistry::WaitingCount(kStage), 0);
}

}  // namespace
}  // namespace keel

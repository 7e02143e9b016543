// Worker threads read console variables of every kind while the main thread sets them; run it
// under the tsan preset to see that the reads need no lock and never tear.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_testing.h"
#include "keel/strings/number_text.h"

namespace keel {
namespace {

using ConsoleThreadsTest = ConsoleTest;

TEST_F(ConsoleThreadsTest, WorkersReadEveryKindWhileTheMainThreadSetsThem) {
  constexpr int kWorkers = 8;
  constexpr int kSets = 100000;
  int32 intTarget = 0;
  float floatTarget = 0.0f;
  bool boolTarget = false;
  WideString textTarget(u"0");
  ConsoleVariable* variables[] = {
      registry_->RegisterIntVariable(Name(u"Threads.Int"), 0, u"", 0),
      registry_->RegisterFloatVariable(Name(u"Threads.Float"), 0.0f, u"", 0),
      registry_->RegisterBoolVariable(Name(u"Threads.Bool"), false, u"", 0),
      registry_->RegisterStringVariable(Name(u"Threads.String"), u"0", u"", 0),
      registry_->RegisterIntVariable(Name(u"Threads.Propagated"), 0, u"", ConsoleFlags::HandlerPropagated),
      registry_->RegisterIntReference(Name(u"Threads.IntRef"), &intTarget, u"", 0),
      registry_->RegisterFloatReference(Name(u"Threads.FloatRef"), &floatTarget, u"", 0),
      registry_->RegisterBoolReference(Name(u"Threads.BoolRef"), &boolTarget, u"", 0),
      registry_->RegisterStringReference(Name(u"Threads.StringRef"), &textTarget, u"", 0),
  };
  constexpr int kKinds = int(sizeof(variables) / sizeof(variables[0]));
  // Values 0 to 9: every read must give one of them, whole.
  WideString texts[10];
  for (int i = 0; i < 10; ++i) texts[i] = NumberToText(int32(i));

  // The last set of variable k is the last i with i % kKinds == k; it gives that variable its
  // final value, which every worker must read once the sets are over.
  int32 finalValues[kKinds];
  int expectedTrue = 0;
  for (int k = 0; k < kKinds; ++k) {
    const int last = ((kSets - 1 - k) / kKinds) * kKinds + k;
    finalValues[k] = (last / kKinds) % 10;
    expectedTrue += finalValues[k] != 0 ? 1 : 0;
  }

  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::atomic<int> staleFinalReads{0};
  int finalTrue[kWorkers] = {};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      while (!done.load(std::memory_order_acquire)) {
        for (int k = 0; k < kKinds; ++k) {
          ConsoleVariable* variable = variables[(k + w) % kKinds];
          const int32 value = variable->GetInt();
          const float asFloat = variable->GetFloat();
          if (value < 0 || value > 9 || asFloat < 0.0f || asFloat > 9.0f) badReads.fetch_add(1);
          if (variable->IsString() && variable->GetString().Len() != 1) badReads.fetch_add(1);
        }
      }
      for (int k = 0; k < kKinds; ++k) {
        if (variables[k]->GetInt() != finalValues[k]) staleFinalReads.fetch_add(1);
        finalTrue[w] += variables[k]->GetBool() ? 1 : 0;
      }
    });
  }
  for (int i = 0; i < kSets; ++i) {
    variables[i % kKinds]->Set(texts[(i / kKinds) % 10].Chars(), 0);
    if (i % 1000 == 0) registry_->NotifyChangeSinks();
  }
  done.store(true);
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_EQ(staleFinalReads.load(), 0);
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(finalTrue[w], expectedTrue) << "worker " << w;
  EXPECT_EQ(variables[0]->GetInt(), ((kSets - 1) / kKinds) % 10);
}

}  // namespace
}  // namespace keel

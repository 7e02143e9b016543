/*
 * Drives the forwarder against a target that logs each call as text. The pending objects write to
 * the same log when destroyed, so comparing one list of strings proves the order of notification,
 * release and forwarded call. A table covers the choice between the two queries, and the last test
 * covers a forwarder without a target.
 */
#include "keel/containers/pending_ref_forwarder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

struct Pending {
  explicit Pending(std::vector<std::string>* calls) : calls(calls) {}
  ~Pending() { calls->push_back("released"); }
  std::vector<std::string>* calls;
};

using Forwarder = PendingRefForwarder<Pending>;

// Records what reaches it, with the pending count it saw when told.
class RecordingTarget final : public Forwarder::Target {
 public:
  void PlainOp(void*, void*, void*) override { calls.push_back("plain"); }
  void Notify(const Forwarder& forwarder, bool flagClear, int64 argument) override {
    // Reads the count during the call, while the references are still held; two references, flag 1
    // and argument 5 give "notify 2 set 5".
    calls.push_back("notify " + std::to_string(forwarder.Pending().Count()) + (flagClear ? " clear " : " set ") +
                    std::to_string(argument));
  }
  void OpWithPointer(void*) override { calls.push_back("pointer"); }
  void OpWithPointerIntByte(void*, int32 n, uint8 b) override {
    calls.push_back("pointer int byte " + std::to_string(n) + " " + std::to_string(b));
  }
  void OpWithInt(int32 n) override { calls.push_back("int " + std::to_string(n)); }
  int32 QueryWithInt(int32 n) override {
    calls.push_back("query " + std::to_string(n));
    // Echoes n, so a test case picks the answer through its argument; the 7 from Query then shows
    // which of the two was returned.
    return n;
  }
  int32 Query() override {
    calls.push_back("query");
    return 7;
  }

  std::vector<std::string> calls;
};

TEST(PendingRefForwarderTest, NotifiesAndReleasesThePendingReferencesBeforeItForwards) {
  RecordingTarget target;
  Forwarder forwarder(&target, 1);
  // The temporary reference is moved into the list, which leaves the forwarder as sole holder, so
  // clearing the list destroys the object.
  for (int i = 0; i < 2; ++i) forwarder.AddPending(MakeCounted<Pending, RefMode::kSingleThreaded>(&target.calls));
  forwarder.ForwardWithPointerIntByte(nullptr, 5, 9);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"notify 2 set 5", "released", "released",
                                                      "pointer int byte 5 9"}));
  EXPECT_EQ(forwarder.Pending().Count(), 0);
  EXPECT_EQ(forwarder.Pending().Capacity(), 0);
  // Nothing pending: the target is not told.
  target.calls.clear();
  forwarder.ForwardWithInt(3);
  forwarder.ForwardWithPointer(nullptr);
  forwarder.ForwardPlain(nullptr, nullptr, nullptr);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"int 3", "pointer", "plain"}));
}

TEST(PendingRefForwarderTest, NotifyThenQueryTakesTheIntAnswerOnlyBelowOne) {
  const struct {
    int32 n;
    int64 b;
    int32 expected;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 0, 0, {"query 0"}},
      {-4, 0x100, -4, {"query -4"}},  // only the low byte counts
      {1, 0, 7, {"query 1", "query"}},
      {-4, 1, 7, {"query"}},
  };
  // With b = 0x100 the low byte is 0, so QueryWithInt is asked and its -4 is returned. An answer
  // of 1 is not below 1 and falls through to Query, while b = 1 skips the first query.
  for (const auto& c : cases) {
    RecordingTarget target;
    Forwarder forwarder(&target);
    EXPECT_EQ(forwarder.NotifyThenQuery(c.n, c.b), c.expected);
    EXPECT_EQ(target.calls, c.calls);
  }
  RecordingTarget target;
  Forwarder forwarder(&target);
  forwarder.AddPending(MakeCounted<Pending, RefMode::kSingleThreaded>(&target.calls));
  forwarder.NotifyThenQuery(2, 3);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"notify 1 clear 3", "released", "query"}));
}

TEST(PendingRefForwarderTest, ForwardingWithoutATargetIsACheckedError) {
  // Declared before the forwarder so that it outlives it: the reference still pending at the end
  // logs its release here.
  std::vector<std::string> calls;
  Forwarder forwarder(nullptr);
  ScopedCheckThrows checks;
  // Nothing is pending yet, so the notification returns early and the check in CheckedTarget is
  // the one that fails.
  EXPECT_THROW(forwarder.ForwardWithInt(1), CheckFailedError);
  forwarder.AddPending(MakeCounted<Pending, RefMode::kSingleThreaded>(&calls));
  EXPECT_THROW(forwarder.NotifyAndReleaseSharedRefs(0), CheckFailedError);
  EXPECT_EQ(forwarder.Pending().Count(), 1);  // nothing released without the notification
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace keel

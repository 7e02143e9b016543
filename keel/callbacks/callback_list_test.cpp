#include "keel/callbacks/callback_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/callbacks/tracked_capture_testing.h"

namespace keel {
namespace {

using List = CallbackList<void()>;
using Entry = Callback<void()>;

// A list whose callbacks record their names in call order.
class CallbackListTest : public testing::Test {
 protected:
  UniqueHandle AddNamed(List& list, std::string name) {
    return list.Add(Entry::BindLambda([this, name]() { calls.push_back(name); }));
  }
  UniqueHandle AddAction(List& list, std::string name, BoundFunction<void()> action) {
    return list.Add(Entry::BindLambda([this, name, action]() {
      calls.push_back(name);
      action.Invoke();
    }));
  }
  std::vector<std::string> Broadcast(List& list) {
    calls.clear();
    list.Broadcast();
    return calls;
  }

  std::vector<std::string> calls;
};

using Names = std::vector<std::string>;

TEST_F(CallbackListTest, BroadcastCallsTheLastAddedFirst) {
  List list;
  EXPECT_EQ(Broadcast(list), Names{});
  EXPECT_EQ(list.CompactionThreshold(), 0);  // an empty broadcast does not compact
  AddNamed(list, "A");
  AddNamed(list, "B");
  AddNamed(list, "C");
  EXPECT_EQ(Broadcast(list), (Names{"C", "B", "A"}));
  EXPECT_EQ(Broadcast(list), (Names{"C", "B", "A"}));
}

TEST_F(CallbackListTest, ArgumentsReachEveryCallback) {
  CallbackList<void(int, const std::string&)> list;
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    list.Add(Callback<void(int, const std::string&)>::BindLambda(
        [&seen, i](int x, const std::string& text) { seen += text + std::to_string(x + i); }));
  }
  list.Broadcast(1, "n");
  EXPECT_EQ(seen, "n3n2n1");
}

TEST_F(CallbackListTest, AdditionsCompactOnceTheThresholdIsReached) {
  List list;
  // Each addition lowers the threshold by one and compacts unless it is still above the count;
  // a compaction sets it to twice the count, at least 2.
  const UniqueHandle first = AddNamed(list, "A");  // -1, 0 entries: compacts
  EXPECT_EQ(list.CompactionThreshold(), 2);
  AddNamed(list, "B");  // 1, 1 entry: compacts
  EXPECT_EQ(list.CompactionThreshold(), 2);
  AddNamed(list, "C");  // 1, 2 entries: compacts
  EXPECT_EQ(list.CompactionThreshold(), 4);
  AddNamed(list, "D");  // 3, 3 entries: compacts
  EXPECT_EQ(list.CompactionThreshold(), 6);
  AddNamed(list, "E");  // 5, 4 entries: does not
  EXPECT_EQ(list.CompactionThreshold(), 5);

  list.RemoveByHandle(first);  // unbinds and compacts at once
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.CompactionThreshold(), 8);
  list.RemoveByHandle(first);  // not present: nothing
  EXPECT_EQ(list.Count(), 4);
  Names names = Broadcast(list);
  std::sort(names.begin(), names.end());  // compaction does not keep the order
  EXPECT_EQ(names, (Names{"B", "C", "D", "E"}));
}

TEST_F(CallbackListTest, EntryUnboundDuringABroadcastIsSkippedAndCompactedAfter) {
  List list;
  const UniqueHandle a = AddNamed(list, "A");
  int countInside = -1;
  AddAction(list, "B", [&list, &countInside, a]() {
    list.RemoveByHandle(a);
    countInside = list.Count();
  });
  AddNamed(list, "C");
  EXPECT_EQ(Broadcast(list), (Names{"C", "B"}));
  EXPECT_EQ(countInside, 3);  // unbound in place: nothing moves during the broadcast
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Broadcast(list), (Names{"B", "C"}));  // C filled A's place
}

TEST_F(CallbackListTest, EntryAddedDuringABroadcastRunsFromTheNextOne) {
  List list;
  AddNamed(list, "A");
  bool added = false;
  AddAction(list, "B", [this, &list, &added]() {
    if (!added) AddNamed(list, "new");
    added = true;
  });
  EXPECT_EQ(Broadcast(list), (Names{"B", "A"}));
  EXPECT_EQ(Broadcast(list), (Names{"new", "B", "A"}));
}

TEST_F(CallbackListTest, NestedBroadcastsCompactOnlyAfterTheOutermost) {
  List list;
  int depth = 0;
  AddNamed(list, "A");
  const UniqueHandle b = AddNamed(list, "B");
  AddAction(list, "C", [&]() {
    if (depth++ > 0) return;
    // Inside the outer broadcast: unbind B, then broadcast again. The inner walk meets the
    // unbound B but may not compact while the outer one runs.
    list.RemoveByHandle(b);
    list.Broadcast();
    EXPECT_EQ(list.Count(), 3);
  });
  EXPECT_EQ(Broadcast(list), (Names{"C", "C", "A", "A"}));
  EXPECT_EQ(list.Count(), 2);  // the outer walk met B too, so it compacted once at the end
}

TEST_F(CallbackListTest, NestedBroadcastThatAloneMeetsAnUnboundEntryLeavesItForLater) {
  List list;
  int depth = 0;
  UniqueHandle c = 0;
  AddAction(list, "A", [&]() {
    if (depth++ > 0) return;
    list.RemoveByHandle(c);  // the outer walk has passed C already
    list.Broadcast();
  });
  c = AddNamed(list, "C");
  EXPECT_EQ(Broadcast(list), (Names{"C", "A", "A"}));
  EXPECT_EQ(list.Count(), 2);  // neither level compacted
  EXPECT_EQ(Broadcast(list), (Names{"A"}));
  EXPECT_EQ(list.Count(), 1);
}

struct Subscriber : WeakSelfReference<Subscriber, RefMode::kSingleThreaded> {
  void Notify() { ++notified; }
  int notified = 0;
};

TEST_F(CallbackListTest, EntriesOfDeadObjectsAreDroppedAfterTheBroadcast) {
  List list;
  auto alive = MakeCounted<Subscriber, RefMode::kSingleThreaded>();
  auto doomed = MakeCounted<Subscriber, RefMode::kSingleThreaded>();
  list.Add(Entry::BindWeakObjectMethod(alive.Get(), &Subscriber::Notify));
  list.Add(Entry::BindWeakObjectMethod(doomed.Get(), &Subscriber::Notify));
  AddNamed(list, "A");
  doomed.Release();
  EXPECT_EQ(Broadcast(list), Names{"A"});
  EXPECT_EQ(alive->notified, 1);
  EXPECT_EQ(list.Count(), 2);  // the compactable entry is gone
}

TEST_F(CallbackListTest, RemoveAllBoundToRemovesOrDefersByBroadcastState) {
  Subscriber first;
  Subscriber second;
  auto weakOwner = MakeCounted<Subscriber, RefMode::kSingleThreaded>();
  List list;
  list.Add(Entry::BindFixedMethod<&Subscriber::Notify>(&first));
  list.Add(Entry::BindRawMethod(&second, &Subscriber::Notify));
  list.Add(Entry::BindRawMethod(&first, &Subscriber::Notify));
  list.Add(Entry::BindWeakObjectMethod(weakOwner.Get(), &Subscriber::Notify));
  weakOwner.Release();  // its entry is compactable now
  EXPECT_EQ(list.RemoveAllBoundTo(&first), 3);  // two of first's, one compactable
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.CompactionThreshold(), 2);

  list.Add(Entry::BindRawMethod(&first, &Subscriber::Notify));
  int removedInside = -1;
  AddAction(list, "remover", [&]() { removedInside = list.RemoveAllBoundTo(&second); });
  calls.clear();
  list.Broadcast();
  EXPECT_EQ(removedInside, 1);
  EXPECT_EQ(second.notified, 0);  // unbound before the walk reached it
  EXPECT_EQ(first.notified, 1);
  EXPECT_EQ(list.Count(), 2);  // compacted once the broadcast ended
}

TEST_F(CallbackListTest, ClearDestroysEveryCallableAndEmptiesTheList) {
  int destroyed = 0;
  struct Counting {
    explicit Counting(int* out) : out(out) {}
    Counting(const Counting& other) : out(other.out) {}
    ~Counting() {
      if (out != nullptr) ++*out;
    }
    int* out;
  };
  List list;
  for (int i = 0; i < 3; ++i) list.Add(Entry::BindLambda([c = Counting(&destroyed)]() { (void)c; }));
  destroyed = 0;
  list.Clear();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(Broadcast(list).empty());

  // Cleared during a broadcast: the entries are unbound in place, the rest are skipped, and the
  // list is empty once the broadcast ends.
  AddNamed(list, "first");
  int countAfter = -1;
  AddAction(list, "clearer", [&list, &countAfter]() {
    list.Clear();
    countAfter = list.Count();
  });
  EXPECT_EQ(Broadcast(list), Names{"clearer"});
  EXPECT_EQ(countAfter, 2);  // unbound in place while the broadcast runs
  EXPECT_EQ(list.Count(), 0);
}

// A callback unbound during a broadcast (by itself, by clearing its list, or inside a nested
// broadcast) may still be running: its callable lives until the outermost broadcast ends.
TEST_F(CallbackListTest, ACallbackUnboundDuringABroadcastLivesUntilTheBroadcastEnds) {
  using Unbind = void (*)(List& list, UniqueHandle self);
  struct UnbindCase {
    const char* what;
    Unbind unbind;
    bool nested;      // unbound in a broadcast the callback starts itself
    int32 countAfter;  // entries once the outer broadcast has ended
  };
  const UnbindCase cases[] = {
      // Its own entry was bound when reached, so only the add that lowers the threshold next
      // drops it; after a clear the outer walk meets the other entry unbound and compacts.
      {"removes itself", [](List& l, UniqueHandle self) { l.RemoveByHandle(self); }, false, 2},
      {"clears its list", [](List& l, UniqueHandle) { l.Clear(); }, false, 0},
      {"removes itself in a nested broadcast", [](List& l, UniqueHandle self) { l.RemoveByHandle(self); }, true, 2},
      {"clears its list in a nested broadcast", [](List& l, UniqueHandle) { l.Clear(); }, true, 0},
  };
  for (const UnbindCase& c : cases) {
    SCOPED_TRACE(c.what);
    List list;
    AddNamed(list, "other");
    int live = 0;
    int liveWhenDone = -1;
    int depth = 0;
    UniqueHandle self = 0;
    self = list.Add(Entry::BindLambda(
        [&list, &self, &liveWhenDone, &depth, c, capture = TrackedCapture(&live)]() {
          // Only locals are used once the callback may have been unbound.
          List* const target = &list;
          int* const liveCount = capture.live;
          int* const done = &liveWhenDone;
          if (c.nested && depth++ == 0) {
            target->Broadcast();
          } else {
            c.unbind(*target, self);
          }
          *done = *liveCount;
        }));
    ASSERT_EQ(live, 1);
    list.Broadcast();
    EXPECT_EQ(liveWhenDone, 1) << "the running callback's captures were destroyed under it";
    EXPECT_EQ(live, 0);
    EXPECT_EQ(list.Count(), c.countAfter);
  }
}

// The callables unbound during a broadcast go once it has ended, and with them what they hold:
// a callback that clears its list may be what keeps the list's owner alive. The list is not
// touched once they have gone.
TEST_F(CallbackListTest, AListEndedByTheCapturesOfItsClearingCallbackIsNotTouchedAfter) {
  alignas(List) unsigned char storage[sizeof(List)];
  List* const list = new (storage) List();
  // The clearing callback holds the list's only owner, which ends the list and blanks its bytes.
  std::shared_ptr<List> owner(list, [&storage](List* ended) {
    ended->~List();
    std::memset(storage, 0, sizeof(storage));
  });
  std::weak_ptr<List> watch = owner;
  list->Add(Entry::BindLambda([] {}));  // unbound before it is reached: the list compacts after
  list->Add(Entry::BindLambda([owner]() { owner->Clear(); }));
  owner.reset();
  list->Broadcast();
  EXPECT_TRUE(watch.expired());
  const unsigned char blank[sizeof(List)] = {};
  EXPECT_EQ(std::memcmp(storage, blank, sizeof(storage)), 0) << "the list was written after it ended";
}

// A callable removed while no broadcast runs is destroyed at once, and its destruction may add
// to the list (its captures may register something else): the list's block may move, and the
// removed entry is not written to after it.
TEST_F(CallbackListTest, ACallableWhoseDestructionAddsToItsListIsRemovedSafely) {
  struct AddsWhenDestroyed {
    ~AddsWhenDestroyed() {
      if (list == nullptr || !*armed) return;
      *armed = false;
      for (int i = 0; i < 64; ++i) list->Add(Entry::BindLambda([] {}));
    }
    List* list;
    bool* armed;
  };
  List list;
  bool armed = false;
  AddNamed(list, "other");
  const UniqueHandle handle = list.Add(Entry::BindLambda([adds = AddsWhenDestroyed{&list, &armed}]() { (void)adds; }));
  armed = true;
  list.RemoveByHandle(handle);
  EXPECT_FALSE(armed);
  EXPECT_EQ(list.Count(), 65);
  EXPECT_EQ(Broadcast(list), Names{"other"});
}

TEST_F(CallbackListTest, CopyAssignmentClonesOnlyBoundEntries) {
  // The destination's old callback notes how many entries the destination held when it went.
  List destination;
  int countWhenDestroyed = -1;
  struct Noting {
    Noting(const List* list, int* out) : list(list), out(out) {}
    Noting(const Noting& other) = default;
    ~Noting() {
      if (out != nullptr) *out = list->Count();
    }
    const List* list;
    int* out;
  };
  destination.Add(Entry::BindLambda([n = Noting(&destination, nullptr)]() { (void)n; }));
  destination = List();
  destination.Add(Entry::BindLambda([n = Noting(&destination, &countWhenDestroyed)]() { (void)n; }));

  // The source holds A, B, C and the copier; the copier unbinds B first, so that the source
  // still holds the unbound B in place (its broadcast is running) when it is copied.
  List source;
  const UniqueHandle a = AddNamed(source, "A");
  const UniqueHandle b = AddNamed(source, "B");
  const UniqueHandle c = AddNamed(source, "C");
  AddAction(source, "copier", [&]() {
    source.RemoveByHandle(b);
    ASSERT_EQ(source.Count(), 4);
    countWhenDestroyed = -1;
    destination = source;
  });
  EXPECT_EQ(Broadcast(source), (Names{"copier", "C", "A"}));
  EXPECT_EQ(countWhenDestroyed, 1);  // destroyed before any clone was added
  ASSERT_EQ(destination.Count(), 3);
  EXPECT_EQ(destination[0].GetHandle(), a);
  EXPECT_EQ(destination[1].GetHandle(), c);

  List self;
  AddNamed(self, "S");
  const List& alias = self;
  self = alias;  // assigning a list to itself leaves it unchanged
  EXPECT_EQ(Broadcast(self), Names{"S"});
  List copied(self);
  EXPECT_EQ(Broadcast(copied), Names{"S"});
}

// The assigning callback is one of the list's own entries and is destroyed by the assignment
// while it runs, so it is a method of an object that outlives it, touching nothing afterwards.
struct Assigner {
  void Run() {
    calls->push_back("assigner");
    *list = *source;
    countAfter = list->Count();
    firstBound = (*list)[0].IsBound();
  }
  std::vector<std::string>* calls;
  List* list;
  const List* source;
  int countAfter = -1;
  bool firstBound = true;
};

TEST_F(CallbackListTest, CopyOntoABroadcastingListKeepsTheOldEntriesInPlace) {
  List list;
  List source;
  AddNamed(source, "new1");
  AddNamed(source, "new2");
  AddNamed(list, "old");
  Assigner assigner{&calls, &list, &source};
  list.Add(Entry::BindRawMethod(&assigner, &Assigner::Run));
  EXPECT_EQ(Broadcast(list), Names{"assigner"});  // "old" was unbound before it was reached
  EXPECT_EQ(assigner.countAfter, 4);  // two unbound old entries, then the clones
  EXPECT_FALSE(assigner.firstBound);
  EXPECT_EQ(list.Count(), 2);  // compacted after the broadcast
  Names names = Broadcast(list);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"new1", "new2"}));
}

TEST_F(CallbackListTest, AddingAnEntryOfTheListItselfIsACheckedError) {
  List list;
  AddNamed(list, "A");
  AddNamed(list, "B");
  ScopedCheckThrows checks;
  EXPECT_THROW(list.Add(const_cast<Entry&&>(std::move(list[0]))), CheckFailedError);
  EXPECT_EQ(Broadcast(list), (Names{"B", "A"}));
}

TEST_F(CallbackListTest, AReplacedRegistrationLeavesOnlyTheNewCallback) {
  List list;
  AddNamed(list, "other");
  const Entry first = Entry::BindLambda([this]() { calls.push_back("first"); });
  const Entry second = Entry::BindLambda([this]() { calls.push_back("second"); });
  UniqueHandle registration = ReplaceRegisteredCallback(list, 0, first);
  EXPECT_EQ(registration, first.GetHandle());
  EXPECT_EQ(Broadcast(list), (Names{"first", "other"}));
  registration = ReplaceRegisteredCallback(list, registration, second);
  EXPECT_EQ(registration, second.GetHandle());
  EXPECT_EQ(Broadcast(list), (Names{"second", "other"}));
  // Replacing again with the same callback keeps one entry of it; an unbound one removes it.
  registration = ReplaceRegisteredCallback(list, registration, second);
  EXPECT_EQ(Broadcast(list), (Names{"second", "other"}));
  EXPECT_EQ(ReplaceRegisteredCallback(list, registration, Entry()), 0u);
  EXPECT_EQ(Broadcast(list), Names{"other"});
  EXPECT_EQ(list.Count(), 1);
  // The callbacks given stay bound: the list holds copies.
  EXPECT_TRUE(first.IsBound());
  EXPECT_TRUE(second.IsBound());
}

}  // namespace
}  // namespace keel

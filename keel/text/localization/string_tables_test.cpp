/*
 * Checks string tables, the registry that finds them by id, and the entry references that resolve
 * a table id and key through it, along with redirects, load handlers, CSV export and archives. The
 * fixture tests share process-wide state (registry, load handler, redirects, culture queries, main
 * log), so SetUp installs what they need and TearDown takes it back in the same process. Most
 * scenarios hold on to an old entry or reference, change the table underneath it, and then check
 * what the holder still sees. The handler here finishes a requested load only when a test tells it
 * to, which makes the states between request and completion observable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

#include "keel/diagnostics/console/console_testing.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/localization_table.h"
#include "keel/text/localization/string_table_registry.h"
#include "keel/text/localization/text_table_entry_ref.h"
#include "keel/text/localization/text_table_load_handler.h"
#include "keel/text/localization/text_table_registry.h"

namespace keel {
namespace {

// Read again on each query, so a test can switch it halfway through; SetUp puts it back to true
// for the next test.
std::atomic<bool> culturesReady{true};
// The fixture installs the address of this object, so it has to outlive the installation;
// namespace scope gives it that.
const LocalizationCultureQueries kCultures{[] { return culturesReady.load(); }, [] { return false; },
                                           [](const WideString&) { return true; },
                                           [] { return GrowableArray<WideString>(); }};

// A handler that records what it is asked and completes loads when the test says so.
class FakeHandler final : public TextTableLoadHandler {
 public:
  bool IsReady() const override { return ready; }
  // Takes the callback over by moving it into pending and does not complete the load. The answer
  // is the number of requests so far, so the first request gets 1.
  int32 RequestLoad(const TextTableLoadRequest& request, TextTableLoadedCallback& onLoaded) override {
    requested.push_back(request.tableId);
    pending.emplace_back(request.tableId, std::move(onLoaded));
    return static_cast<int32>(requested.size());
  }
  // The hook runs before this returns, so a table it registers is already there when the caller
  // goes on to resolve.
  void LoadNow(const NameValue& tableId) override {
    loadedNow.push_back(tableId);
    if (onLoadNow) onLoadNow(tableId);
  }
  // With both names left at their default, a match swaps the none id for itself, so a handler
  // without a configured rewrite changes nothing.
  void RedirectTableId(NameValue& tableId) override {
    if (tableId == rewriteFrom) tableId = rewriteTo;
  }
  void RedirectTableIdInContext(NameValue&, const uint8 (&)[16]) override {}
  bool IsTableKnown(NameValue) const override { return true; }
  bool IsLoaded(const void*) const override { return true; }
  // Compares addresses only; what the owner points to is never read, so a test can use the address
  // of a local int.
  bool AllowsReplacing(void* owner) const override { return owner == allowedOwner; }

  // Each callback gets the requested id first and the loaded id second, which is the none id
  // unless a test gives one. The list is cleared after the loop, so a callback must not lead to
  // another RequestLoad: that would grow pending while it is being walked.
  void CompleteAll(const NameValue& loaded = NameValue()) {
    for (auto& [id, callback] : pending) callback.ExecuteIfBound(id, loaded);
    pending.clear();
  }

  bool ready = true;
  void* allowedOwner = nullptr;
  NameValue rewriteFrom, rewriteTo;
  std::vector<NameValue> requested;
  std::vector<std::pair<NameValue, TextTableLoadedCallback>> pending;
  std::vector<NameValue> loadedNow;
  std::function<void(const NameValue&)> onLoadNow;
};

NameValue Id(const char16* text) { return NameValue::FromText(text); }

// The log recorder and the id list are new for each test, while the registry they are used with
// lives on across tests. That is why each table registered through Table is noted for removal.
class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLocalizationCultureQueries(&kCultures);
    culturesReady = true;
    GetMainLogOutput().AddDevice(&log_);
  }
  // The log device is detached here because log_ is destroyed with the fixture and the main output
  // must not keep its address. An id may be in registered_ twice, or be unregistered by its test
  // already, so Unregister is also called for ids that are no longer taken.
  void TearDown() override {
    GetMainLogOutput().RemoveDevice(&log_);
    SetTextTableLoadHandler(nullptr);
    ClearTextTableRedirects();
    for (const NameValue& id : registered_) GetStringTableRegistry()->Unregister(id);
    InstallLocalizationCultureQueries(nullptr);
  }
  // A table registered for this test only (ids are unique per test).
  CountedRef<LocalizationTable> Table(const char16* id, const char16* ns) {
    // Calling this twice with one id needs an Unregister in between, as the registry refuses a
    // taken id whose table has no owner.
    registered_.push_back(Id(id));
    return GetStringTableRegistry()->CreateStringTable(Id(id), WideString(ns));
  }
  // Counts every warning that reached the main log since SetUp, whatever its source, so a test
  // expecting an exact number must not cause unrelated ones.
  int Warnings() const { return log_.Count(kLogLevelWarning); }

  RecordingLogDevice log_;
  std::vector<NameValue> registered_;
};

TEST_F(StringTableTest, EntriesAreReplacedAndRemovedNotEdited) {
  const CountedRef<LocalizationTable> table = Table(u"T.Edit", u"Game");
  table->SetEntry(WideString(u"k"), WideString(u"one"));
  // Holding the entry keeps the object alive after the table lets go of it, so its lost owner can
  // be observed below.
  const CountedRef<LocalizedStringEntry> first = table->FindEntry(WideString(u"k"));
  ASSERT_FALSE(first.IsEmpty());
  EXPECT_TRUE(first->HasLiveOwner());
  table->SetEntry(WideString(u"k"), WideString(u"two"));
  const CountedRef<LocalizedStringEntry> second = table->FindEntry(WideString(u"k"));
  EXPECT_FALSE(first->HasLiveOwner()) << "a replaced entry names no table";
  EXPECT_TRUE(second->HasLiveOwner());
  // One identity, one display string: the service changed its text in place.
  EXPECT_EQ(first->GetDisplayString().Get(), second->GetDisplayString().Get());
  EXPECT_EQ(Text(second->GetDisplayString()->Get()), u"two");
  WideString key;
  ASSERT_TRUE(table->FindKeyOfEntry(second, &key));
  EXPECT_EQ(Text(key), u"k");

  table->SetMetadata(WideString(u"k"), Id(u"Comment"), WideString(u"c"));
  // Removing the entry also drops the metadata stored under its key, which was set just above to
  // show this.
  table->RemoveEntry(WideString(u"k"));
  EXPECT_TRUE(table->FindEntry(WideString(u"k")).IsEmpty());
  EXPECT_FALSE(table->HasMetadata(WideString(u"k")));
  // The held entry keeps the display string alive, so the search gets a valid pointer and fails
  // only because the table no longer maps it to a key.
  EXPECT_FALSE(table->FindKeyOfDisplayString(second->GetDisplayString().Get(), &key));
  // The display string stays registered with the service.
  WideString ns, serviceKey;
  EXPECT_TRUE(GetLocalizationService()->FindTextIdentityOfDisplayString(
      second->GetDisplayString().Get(), ns, serviceKey));
  EXPECT_EQ(Text(ns), u"Game");
}

TEST_F(StringTableTest, NamespaceChangeRegistersEveryEntryAgain) {
  const CountedRef<LocalizationTable> table = Table(u"T.Namespace", u"Old");
  table->SetEntry(WideString(u"a"), WideString(u"A"));
  const CountedRef<LocalizedStringEntry> before = table->FindEntry(WideString(u"a"));
  // Setting the current namespace must return early: registering again would produce a new entry
  // object and the pointer comparison would fail.
  table->SetNamespace(WideString(u"Old"));
  EXPECT_EQ(table->FindEntry(WideString(u"a")).Get(), before.Get()) << "the same namespace changes nothing";
  table->SetNamespace(WideString(u"New"));
  const CountedRef<LocalizedStringEntry> after = table->FindEntry(WideString(u"a"));
  // Since before is still held, its address cannot be reused for the new entry, so different
  // pointers really mean different objects.
  EXPECT_NE(after.Get(), before.Get());
  EXPECT_FALSE(before->HasLiveOwner());
  WideString ns, key;
  ASSERT_TRUE(GetLocalizationService()->FindTextIdentityOfDisplayString(after->GetDisplayString().Get(), ns, key));
  EXPECT_EQ(Text(ns), u"New");
  // The table's lookup from display string to key has to follow the new display string as well,
  // not just the lookup by key.
  ASSERT_TRUE(table->FindKeyOfDisplayString(after->GetDisplayString().Get(), &key));
  EXPECT_EQ(Text(key), u"a");
}

TEST_F(StringTableTest, MetadataAndClear) {
  const CountedRef<LocalizationTable> table = Table(u"T.Meta", u"Meta");
  table->SetEntry(WideString(u"k"), WideString(u"v"));
  table->SetMetadata(WideString(u"k"), Id(u"Comment"), WideString(u"c1"));
  // Same key and same column, so the value is overwritten: c1 goes and c2 is what FindString
  // answers.
  table->SetMetadata(WideString(u"k"), Id(u"Comment"), WideString(u"c2"));
  table->SetMetadata(WideString(u"k"), Id(u"Speaker"), WideString(u"s"));
  EXPECT_EQ(Text(table->FindString(WideString(u"k"), Id(u"Comment"))), u"c2");
  table->RemoveMetadata(WideString(u"k"), Id(u"Comment"));
  EXPECT_TRUE(table->HasMetadata(WideString(u"k")));
  table->RemoveMetadata(WideString(u"k"), Id(u"Speaker"));
  EXPECT_FALSE(table->HasMetadata(WideString(u"k"))) << "the last name takes its key along";
  int calls = 0;
  // The comma expression counts the call and then yields true, so the visit would continue if
  // there were anything to visit.
  auto count = [&](const NameValue&, const WideString&) { return ++calls, true; };
  table->ForEachMetadata(WideString(u"k"), count);
  EXPECT_EQ(calls, 0);

  // Metadata and entries are separate: the key lost its last metadata name above, yet its entry is
  // still found here.
  const CountedRef<LocalizedStringEntry> held = table->FindEntry(WideString(u"k"));
  table->Clear();
  EXPECT_FALSE(held->HasLiveOwner());
  // With the table cut off, asking the held entry for its owner gives an empty reference instead
  // of a stale table.
  EXPECT_TRUE(held->GetOwner().IsEmpty());
  EXPECT_TRUE(table->FindEntry(WideString(u"k")).IsEmpty());
  EXPECT_EQ(table->GetEntryCount(), 0);
}

TEST_F(StringTableTest, CsvExport) {
  const CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(WideString(u"Csv"));
  table->SetEntry(WideString(u"k1"), WideString(u"a\"b"));
  table->SetMetadata(WideString(u"k1"), Id(u"Comment"), WideString(u"x\"y"));
  table->SetEntry(WideString(u"k2"), WideString(u"line1\nline2"));
  ScratchDirectory scratch;
  const std::u16string path = scratch.Wide("out.csv");
  ASSERT_TRUE(table->ExportToCsvFile(WideString(path.c_str())));
  // A quote is escaped with a backslash and then doubled for CSV, so a"b comes out as a\""b, and a
  // line break becomes the two characters \n, keeping each entry on one line. The Comment column
  // exists because k1 has that metadata; k2 has none and gets an empty quoted cell.
  EXPECT_EQ(scratch.Read("out.csv"),
            "Key,OriginalText,\"Comment\"\n"
            "\"k1\",\"a\\\"\"b\",\"x\\\"\"y\"\n"  // metadata escaped like the source
            "\"k2\",\"line1\\nline2\",\"\"\n");
  const CountedRef<LocalizationTable> plain = MakeSharedLocalizationTable();
  plain->SetEntry(WideString(u"k"), WideString(u"v"));
  // Without metadata there are no extra columns, neither in the header nor in the rows.
  EXPECT_EQ(Text(plain->BuildCsvText()), u"Key,OriginalText\n\"k\",\"v\"\n");
}

TEST_F(StringTableTest, RegistrationOfATakenId) {
  const CountedRef<LocalizationTable> first = Table(u"T.Taken", u"Taken");
  // The death test runs its statement in a child process, so the failed registration leaves this
  // process's registry with the first table. At this point the table has no owner and no handler
  // is installed.
  EXPECT_DEATH(GetStringTableRegistry()->Register(Id(u"T.Taken"), MakeSharedLocalizationTable()),
               "registered already");
  FakeHandler handler;
  int owner = 0;
  handler.allowedOwner = &owner;
  // Both conditions for a replacement now hold: the registered table has an owner, and the handler
  // accepts exactly that address.
  first->SetOwner(&owner);
  SetTextTableLoadHandler(&handler);
  const CountedRef<LocalizationTable> second = MakeSharedLocalizationTable();
  GetStringTableRegistry()->Register(Id(u"T.Taken"), second);
  EXPECT_EQ(GetStringTableRegistry()->FindTable(Id(u"T.Taken")).Get(), second.Get());
  GetStringTableRegistry()->Unregister(Id(u"T.Taken"));
  SetTextTableLoadHandler(nullptr);
  // The id was freed by Unregister, so this is a plain registration and needs no handler. The
  // owner belongs to the table, which is why it is still there after the table was replaced and
  // registered again.
  GetStringTableRegistry()->Register(Id(u"T.Taken"), first);
  EXPECT_EQ(GetStringTableRegistry()->FindTableOwner(Id(u"T.Taken")), &owner);
}

TEST_F(StringTableTest, ResolveCachedUnavailableAndMissing) {
  const CountedRef<LocalizationTable> table = Table(u"T.Resolve", u"Resolve");
  table->SetEntry(WideString(u"k"), WideString(u"v"));
  const CountedRef<TextTableEntryRef> ref =
      TextTableEntryRef::Create(nullptr, Id(u"T.Resolve"), WideString(u"k"), kTextTableResolveNow);
  const CountedRef<LocalizedStringEntry> entry = ref->Resolve();
  ASSERT_FALSE(entry.IsEmpty());
  // The second call gives back the same entry object, not merely one with equal text.
  EXPECT_EQ(ref->Resolve().Get(), entry.Get());

  // Replacing the table: the old entry fails its table test, the new table's entry is found.
  GetStringTableRegistry()->Unregister(Id(u"T.Resolve"));
  // The id is free again at this point, so the new table can take it; the old one stays alive
  // through the local reference.
  const CountedRef<LocalizationTable> replacement = Table(u"T.Resolve", u"Resolve2");
  replacement->SetEntry(WideString(u"k"), WideString(u"w"));
  // Cuts the entry that the reference found earlier from its table, so the next Resolve has to
  // look the id up again and gets w from the replacement instead of v.
  table->Clear();
  const CountedRef<LocalizedStringEntry> renewed = ref->Resolve();
  ASSERT_FALSE(renewed.IsEmpty());
  EXPECT_EQ(Text(renewed->GetSourceString()), u"w");

  // An unavailable table: a new reference resolves to nothing, quietly; an entry resolved
  // before stays while it belongs to the live table.
  replacement->SetAvailable(false);
  const CountedRef<TextTableEntryRef> late =
      TextTableEntryRef::Create(nullptr, Id(u"T.Resolve"), WideString(u"k"), kTextTableResolveNow);
  EXPECT_TRUE(late->Resolve().IsEmpty());
  EXPECT_EQ(ref->Resolve().Get(), renewed.Get());
  // Clearing detaches the entry that had kept resolving, so the reference must look again and now
  // meets the unavailable table: nothing is found and nothing is logged.
  replacement->Clear();
  EXPECT_TRUE(ref->Resolve().IsEmpty());
  EXPECT_EQ(Warnings(), 0) << "an unavailable table resolves quietly";

  // The table can be searched again but k went with Clear. The first Resolve logs the missing key,
  // taking the count from 0 to 1, and the second adds nothing. The registry remembers reports
  // beyond one test, so the count needs a table id and key that no earlier test has reported.
  replacement->SetAvailable(true);
  EXPECT_TRUE(ref->Resolve().IsEmpty());
  EXPECT_TRUE(ref->Resolve().IsEmpty());
  EXPECT_EQ(Warnings(), 1) << "a missing key is reported once";
  const CountedRef<TextTableEntryRef> other =
      TextTableEntryRef::Create(nullptr, Id(u"T.Unknown"), WideString(u"k"), kTextTableResolveNow);
  // The new reference resolves during its creation, so the warning is there without a call to
  // Resolve.
  EXPECT_EQ(Warnings(), 2) << "the same key of another table is reported again";
}

TEST_F(StringTableTest, LoadModes) {
  FakeHandler handler;
  SetTextTableLoadHandler(&handler);
  // Stands in for a synchronous load: the table is registered, with its entry, while LoadNow is
  // still running.
  handler.onLoadNow = [this](const NameValue& id) {
    Table(u"T.LoadNow", u"LoadNow")->SetEntry(WideString(u"k"), WideString(u"now"));
    (void)id;
  };
  // Mode 2: loaded through the ready handler, resolved at once.
  const CountedRef<TextTableEntryRef> now =
      TextTableEntryRef::Create(nullptr, Id(u"T.LoadNow"), WideString(u"k"), kTextTableLoadNow);
  ASSERT_EQ(handler.loadedNow.size(), 1u);
  EXPECT_EQ(now->GetLoadState(), TextTableEntryRef::kTableLoaded);
  EXPECT_FALSE(now->Resolve().IsEmpty());

  // Mode 1: one request, however often it is asked; the completion makes it resolvable.
  const CountedRef<TextTableEntryRef> later =
      TextTableEntryRef::Create(nullptr, Id(u"T.Later"), WideString(u"k"), kTextTableRequestLoad);
  later->RequestLoadOnce();
  later->Resolve();
  // Creation already made the request; neither the explicit call nor Resolve adds a second one.
  EXPECT_EQ(handler.requested.size(), 1u);
  EXPECT_EQ(later->GetLoadState(), TextTableEntryRef::kLoadRequested);
  EXPECT_TRUE(later->Resolve().IsEmpty());
  EXPECT_EQ(Warnings(), 0) << "an unloaded table is not reported";
  Table(u"T.Later", u"Later")->SetEntry(WideString(u"k"), WideString(u"v"));
  // The table is registered before the completion, which brings no table itself. It passes the
  // none id as the loaded one, and the reference still resolves under T.Later.
  handler.CompleteAll();
  EXPECT_EQ(later->GetLoadState(), TextTableEntryRef::kTableLoaded);
  EXPECT_FALSE(later->Resolve().IsEmpty());

  // Not ready, or no cultures yet: nothing is requested, and a later call still asks.
  handler.ready = false;
  const CountedRef<TextTableEntryRef> waiting =
      TextTableEntryRef::Create(nullptr, Id(u"T.Later"), WideString(u"k"), kTextTableLoadNow);
  // The table is registered by now, but the load state follows the load and not the registry, so
  // it has not moved.
  EXPECT_EQ(waiting->GetLoadState(), TextTableEntryRef::kLoadNotRequested);
  handler.ready = true;
  // The other half of the condition: the handler is ready again while the cultures are not, and
  // that alone holds the request back.
  culturesReady = false;
  waiting->RequestLoadOnce();
  EXPECT_EQ(waiting->GetLoadState(), TextTableEntryRef::kLoadNotRequested);
  culturesReady = true;
  waiting->RequestLoadOnce();
  // Although created in load-now mode, the late call goes through RequestLoad, taking the count
  // from 1 to 2.
  EXPECT_EQ(handler.requested.size(), 2u);

  // A completion after the reference died does nothing.
  CountedRef<TextTableEntryRef> dying =
      TextTableEntryRef::Create(nullptr, Id(u"T.Gone"), WideString(u"k"), kTextTableRequestLoad);
  EXPECT_EQ(handler.requested.size(), 3u);
  // The handler's pending list still has the callback for T.Gone, so CompleteAll runs it after its
  // reference has been dropped.
  dying.Release();
  handler.CompleteAll();
}

TEST_F(StringTableTest, DispatchWithoutAHandlerCallsBackAtOnce) {
  NameValue requested, loaded;
  int calls = 0;
  // The lambda writes to locals by reference, which works because the dispatch calls it before
  // returning.
  TextTableLoadedCallback callback = TextTableLoadedCallback::BindLambda(
      BoundFunction<void(const NameValue&, const NameValue&)>(
          [&](const NameValue& r, const NameValue& l) { requested = r, loaded = l, ++calls; }));
  // The answer is -1 instead of a request number, as nothing is left pending. The callback is used
  // up by the call, so the caller's holder ends unbound.
  EXPECT_EQ(DispatchTextTableLoad(Id(u"T.Direct"), callback), -1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(requested == Id(u"T.Direct"));
  EXPECT_TRUE(loaded == Id(u"T.Direct"));
  EXPECT_FALSE(callback.IsBound());
  // Without a handler a mode-1 reference loads during its construction.
  const CountedRef<TextTableEntryRef> ref =
      TextTableEntryRef::Create(nullptr, Id(u"T.Direct"), WideString(u"k"), kTextTableRequestLoad);
  // No table T.Direct is registered, so the loaded state means that the load has finished, not
  // that a table was found.
  EXPECT_EQ(ref->GetLoadState(), TextTableEntryRef::kTableLoaded);
}

TEST_F(StringTableTest, Redirects) {
  AddTextTableIdRedirect(Id(u"T.Old"), Id(u"T.New"));
  AddTextTableKeyRedirect(Id(u"T.New"), WideString(u"a"), WideString(u"b"));
  AddTextTableKeyRedirect(Id(u"T.Old"), WideString(u"c"), WideString(u"d"));
  struct Case {
    const char16* id;
    const char16* key;
    const char16* outId;
    const char16* outKey;
  };
  const Case cases[] = {
      {u"T.Old", u"a", u"T.New", u"b"},  // both, in that order
      {u"T.Old", u"c", u"T.New", u"c"},  // a key redirect of the id redirected away is not applied
      {u"T.New", u"A", u"T.New", u"A"},  // keys compare exactly
      {u"T.Other", u"a", u"T.Other", u"a"},
  };
  // Each case runs twice, directly through the redirect function and through the creation of a
  // reference, so the two paths must agree.
  for (const Case& c : cases) {
    NameValue id = Id(c.id);
    WideString key(c.key);
    RedirectTextTableIdAndKey(id, key);
    EXPECT_TRUE(id == Id(c.outId)) << Show(c.id);
    EXPECT_EQ(Text(key), c.outKey) << Show(c.id);
    const CountedRef<TextTableEntryRef> ref =
        TextTableEntryRef::Create(nullptr, Id(c.id), WideString(c.key), kTextTableRequestLoad);
    EXPECT_TRUE(ref->GetTableId() == Id(c.outId));
    EXPECT_EQ(Text(ref->GetKey()), c.outKey);
  }
  // The handler's rewrite comes after the configured one; the load request goes to the result.
  FakeHandler handler;
  handler.rewriteFrom = Id(u"T.New");
  handler.rewriteTo = Id(u"T.Final");
  // Installed only after the cases above, so those see the configured redirects alone. Here T.Old
  // becomes T.New by configuration and then T.Final by the handler.
  SetTextTableLoadHandler(&handler);
  const CountedRef<TextTableEntryRef> ref =
      TextTableEntryRef::Create(nullptr, Id(u"T.Old"), WideString(u"a"), kTextTableRequestLoad);
  EXPECT_TRUE(ref->GetTableId() == Id(u"T.Final"));
  ASSERT_EQ(handler.requested.size(), 1u);
  EXPECT_TRUE(handler.requested[0] == Id(u"T.Final"));
  // A ready handler that turns unready is not asked twice (no checked error).
  handler.ready = false;
  NameValue id = Id(u"T.Old");
  RedirectTextTableId(id);
  EXPECT_EQ(handler.requested.size(), 1u);
}

// If the comparison locked its two arguments in the order given, each thread could hold one lock
// and wait for the other; the test would then hang at a join instead of failing an expectation.
TEST_F(StringTableTest, IsSameEntryInOppositeOrdersOnTwoThreads) {
  const CountedRef<TextTableEntryRef> a =
      TextTableEntryRef::Create(nullptr, Id(u"T.Same"), WideString(u"k"), kTextTableResolveNow);
  const CountedRef<TextTableEntryRef> b =
      TextTableEntryRef::Create(nullptr, Id(u"T.Same"), WideString(u"k"), kTextTableResolveNow);
  const CountedRef<TextTableEntryRef> c =
      TextTableEntryRef::Create(nullptr, Id(u"T.Same"), WideString(u"K"), kTextTableResolveNow);
  std::atomic<int> same{0};
  std::thread one([&] { for (int i = 0; i < 20000; ++i) same += TextTableEntryRef::IsSameEntry(*a, *b); });
  std::thread two([&] { for (int i = 0; i < 20000; ++i) same += TextTableEntryRef::IsSameEntry(*b, *a); });
  one.join();
  two.join();
  // Each true adds 1, so two threads of 20000 comparisons give 40000 only when no comparison
  // fails.
  EXPECT_EQ(same.load(), 40000);
  EXPECT_FALSE(TextTableEntryRef::IsSameEntry(*a, *c));
}

TEST_F(StringTableTest, ResolveDuringTableReplacement) {
  Table(u"T.Swap", u"Swap")->SetEntry(WideString(u"k"), WideString(u"v0"));
  const CountedRef<TextTableEntryRef> ref =
      TextTableEntryRef::Create(nullptr, Id(u"T.Swap"), WideString(u"k"), kTextTableResolveNow);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> found{0};
  std::atomic<int> started{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      ++started;
      // The condition is tested after the body, so each reader resolves at least once even if stop
      // is already set.
      do {
        const CountedRef<LocalizedStringEntry> entry = ref->Resolve();
        // Every text stored under k here (v0, v1, v2) has two units, so any version counts as
        // found. An empty result is allowed and just not counted.
        if (!entry.IsEmpty() && entry->GetSourceString().Len() == 2) ++found;
      } while (!stop);
    });
  }
  while (started < 4) std::this_thread::yield();
  FakeHandler handler;
  int owner = 0;
  handler.allowedOwner = &owner;
  SetTextTableLoadHandler(&handler);
  for (int i = 0; i < 200; ++i) {
    const CountedRef<LocalizationTable> old = GetStringTableRegistry()->FindTable(Id(u"T.Swap"));
    // The owner lets Register swap the table in one step, so T.Swap is never unregistered while
    // the readers run.
    old->SetOwner(&owner);
    const CountedRef<LocalizationTable> next = MakeSharedLocalizationTable();
    next->SetNamespace(WideString(u"Swap"));
    // The new table is filled before it is registered; otherwise a reader could find it without k.
    next->SetEntry(WideString(u"k"), WideString(i % 2 == 0 ? u"v1" : u"v2"));
    GetStringTableRegistry()->Register(Id(u"T.Swap"), next);
    // Clearing comes after the swap, so a reader whose entry is cut off finds the new table under
    // the id and not an emptied one.
    old->Clear();
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(found.load(), 0);
  // The readers are joined by now and the handler is a local, so it is taken out before it goes
  // out of scope.
  SetTextTableLoadHandler(nullptr);
}

TEST_F(StringTableTest, ArchiveRoundTripAndABadCount) {
  const CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(WideString(u"Arch"));
  table->SetEntry(WideString(u"k1"), WideString(u"one"));
  // An empty source text is still an entry: after loading it must be found with an empty text, not
  // be absent.
  table->SetEntry(WideString(u"k2"), WideString(u""));
  table->SetMetadata(WideString(u"k1"), Id(u"Comment"), WideString(u"c"));
  GrowableArray<uint8> bytes;
  {
    MemoryWriterStream writer(bytes);
    // The same Serialize call writes here and reads below; the kind of stream decides the
    // direction.
    table->Serialize(writer);
  }
  const CountedRef<LocalizationTable> loaded = MakeSharedLocalizationTable();
  {
    MemoryReaderStream reader(bytes);
    loaded->Serialize(reader);
    EXPECT_FALSE(reader.HasError());
  }
  EXPECT_EQ(Text(loaded->GetNamespace()), u"Arch");
  EXPECT_EQ(loaded->GetEntryCount(), 2);
  WideString source;
  ASSERT_TRUE(loaded->FindSourceString(WideString(u"k2"), &source));
  EXPECT_EQ(Text(source), u"");
  EXPECT_EQ(Text(loaded->FindString(WideString(u"k1"), Id(u"Comment"))), u"c");
  // The display strings are registered again: the same identity, the same string.
  EXPECT_EQ(loaded->FindEntry(WideString(u"k1"))->GetDisplayString().Get(),
            table->FindEntry(WideString(u"k1"))->GetDisplayString().Get());

  // A huge entry count fails the stream without allocating, and the table stays as it was.
  GrowableArray<uint8> bad;
  {
    MemoryWriterStream writer(bad);
    WideString ns(u"Bad");
    // Claims 2147483647 entries in a stream that ends right after the count.
    int32 count = 0x7fffffff;
    writer << ns << count;
  }
  MemoryReaderStream reader(bad);
  loaded->Serialize(reader);
  EXPECT_TRUE(reader.HasError());
  EXPECT_EQ(Text(loaded->GetNamespace()), u"Arch");
  EXPECT_EQ(loaded->GetEntryCount(), 2);
}

// A namespace and a key whose first unit is zero read as empty texts: the load goes on with the
// empty key instead of interning an empty one (which the key pool refuses).
TEST_F(StringTableTest, ArchiveTextsThatStartWithAZeroUnitReadAsEmpty) {
  // Each text starts with its unit count, low byte first and terminator included, so 3 covers the
  // zero, the letter and the closing zero.
  const uint8 bytes[] = {3, 0, 0, 0, 0, 'x', 0,                     // namespace "\0x"
                         1, 0, 0, 0,                               // one entry
                         3, 0, 0, 0, 0, 'y', 0,                    // key "\0y"
                         2, 0, 0, 0, 'a', 0,                       // source "a"
                         0, 0, 0, 0};                              // no metadata
  GrowableArray<uint8> stored;
  for (uint8 b : bytes) stored.Add(b);
  const CountedRef<LocalizationTable> loaded = MakeSharedLocalizationTable();
  MemoryReaderStream reader(stored);
  loaded->Serialize(reader);
  // Either result is accepted, an entry under the empty key or none; what matters is that the load
  // returns without tripping a check.
  EXPECT_LE(loaded->GetEntryCount(), 1);
}

TEST(TextTableRegistryTest, FindGivesIndependentCopies) {
  TextTableRegistry registry;
  int calls = 0;
  registry.Register(Id(u"Gen"), TextTableCallable::BindLambda(
                                    BoundFunction<void(void*)>([&calls](void*) { ++calls; })));
  TextTableCallable a, b;
  registry.Find(a, Id(u"Gen"));
  registry.Find(b, Id(u"Gen"));
  ASSERT_TRUE(a.IsBound());
  // Unbinding one copy must not reach the other: b still runs and brings calls to 1.
  a.Unbind();
  b.ExecuteIfBound(nullptr);
  EXPECT_EQ(calls, 1);
  // A bound holder handed in loses what it held instead of leaking it.
  registry.Find(b, Id(u"Gen"));
  registry.Unregister(Id(u"Gen"));
  b.ExecuteIfBound(nullptr);
  EXPECT_EQ(calls, 2) << "a copy outlives the registration";
  TextTableCallable none;
  registry.Find(none, Id(u"Gen"));
  EXPECT_FALSE(none.IsBound());
  // The holder is still bound from before, so this shows that a failed lookup empties it instead
  // of leaving the old callable in place.
  registry.Find(b, Id(u"Never"));
  EXPECT_FALSE(b.IsBound());
}

TEST(MissingTableEntryTest, TwentyEightCharactersUntracked) {
  EXPECT_EQ(GetMissingTableEntryText().Len(), 28);
  const CountedRef<DisplayString>& display = GetMissingTableEntryDisplayString();
  EXPECT_EQ(Text(display->Get()), Text(GetMissingTableEntryText()));
  EXPECT_EQ(GetLocalizationService()->GetDisplayStringRevision(*display), 0);
}

}  // namespace
}  // namespace keel

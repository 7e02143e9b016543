// Arrays whose elements own something: destruction order, and copies that keep the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Reads the text of the record that refers to it when it is destroyed, so that the log shows
// the text was still there: a record's reference goes before the text declared ahead of it.
struct Witness {
  Witness(const WideString* text, std::vector<std::u16string>* log) : text(text), log(log) {}
  ~Witness() { log->push_back(text->Chars()); }
  const WideString* text;
  std::vector<std::u16string>* log;
};

struct Record {
  WideString name;
  CountedRef<Witness, RefMode::kSingleThreaded> witness;
  int32 first = 0;
  int32 second = 0;
  uint64 value = 0;
};
static_assert(sizeof(Record) == 48);

TEST(OwningElementsTest, RecordsAreDestroyedInIndexOrderWithTheirReferencesFirst) {
  std::vector<std::u16string> log;
  {
    GrowableArray<Record> records;
    const char16* names[] = {u"zero", u"one", u"two"};
    for (const char16* name : names) new (records) Record{WideString(name), nullptr, 0, 0, 0};
    // The records are in place now; each witness points at its own record's text.
    for (int32 i = 0; i < 3; ++i) {
      records[i].witness = MakeCounted<Witness, RefMode::kSingleThreaded>(&records[i].name, &log);
    }
  }
  EXPECT_EQ(log, (std::vector<std::u16string>{u"zero", u"one", u"two"}));
}

TEST(OwningElementsTest, CopyAssignmentKeepsALargeEnoughBlock) {
  GrowableArray<WideString> source;
  source.Add(WideString(u"a"));
  source.Add(WideString(u"bc"));
  GrowableArray<WideString> destination;
  destination.SetCapacityExact(8);
  destination.Add(WideString(u"old"));
  const WideString* block = destination.Data();
  const int32 capacity = destination.Capacity();
  destination = source;
  EXPECT_EQ(destination.Data(), block);
  EXPECT_EQ(destination.Capacity(), capacity);
  ASSERT_EQ(destination.Count(), 2);
  EXPECT_EQ(std::u16string(destination[1].Chars()), u"bc");
  EXPECT_NE(destination[1].Data(), source[1].Data());  // copies own their own text

  GrowableArray<uint64> emptySource;
  GrowableArray<uint64> emptyDestination;
  emptyDestination = emptySource;
  GrowableArray<uint64> constructed(emptySource);
  EXPECT_EQ(emptyDestination.Data(), nullptr);
  EXPECT_EQ(emptyDestination.Capacity(), 0);
  EXPECT_EQ(constructed.Data(), nullptr);
}

}  // namespace
}  // namespace keel

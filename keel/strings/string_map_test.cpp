/*
 * Tests the map walk and the non-null lookup on small maps. The visitors get their state through
 * the untyped pointer p: one records what it sees and can stop the walk, the other removes an
 * element from the very map being walked.
 */
#include "keel/strings/string_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

std::u16string Text(const WideString& s) { return std::u16string(s.Chars(), s.Len()); }

struct Visits {
  std::vector<std::u16string> seen;
  size_t stopAfter = 1000;
};

bool Record(void* p, void* q, const WideString* key, const WideString* value) {
  Visits* visits = static_cast<Visits*>(p);
  // The address of stopAfter doubles as q, which shows that the second pointer reaches the visitor
  // unchanged.
  EXPECT_EQ(q, &visits->stopAfter);
  visits->seen.push_back(Text(*key) + u"=" + Text(*value));
  // Answers false on visit number stopAfter, so a limit of 1 ends the walk after one element.
  return visits->seen.size() < visits->stopAfter;
}

TEST(StringMapTest, VisitsLiveElementsInIdOrderUntilTheVisitorStops) {
  StringMap map;
  map.Add(WideString(u"a"), WideString(u"1"));
  map.Add(WideString(u"b"), WideString(u"2"));
  map.Add(WideString(u"c"), WideString(u"3"));
  map.Remove(WideString(u"B"));  // keys compare without case; leaves a hole
  Visits visits;
  EXPECT_TRUE(StringMapVisitAll(&visits, &visits.stopAfter, map, Record));
  EXPECT_EQ(visits.seen, (std::vector<std::u16string>{u"a=1", u"c=3"}));

  Visits stopping;
  stopping.stopAfter = 1;
  EXPECT_FALSE(StringMapVisitAll(&stopping, &stopping.stopAfter, map, Record));
  EXPECT_EQ(stopping.seen.size(), 1u);

  StringMap empty;
  EXPECT_TRUE(StringMapVisitAll(&visits, &visits.stopAfter, empty, Record));
}

// Takes the map through p because the walk itself only hands out const elements; calls after the
// first find nothing left to remove.
bool RemoveOthers(void* p, void*, const WideString*, const WideString*) {
  StringMap* map = static_cast<StringMap*>(p);
  map->Remove(WideString(u"second"));
  return true;
}

TEST(StringMapTest, AVisitorThatChangesTheMapIsReportedAndTheWalkGoesOn) {
  StringMap map;
  map.Add(WideString(u"first"), WideString(u"1"));
  map.Add(WideString(u"second"), WideString(u"2"));
  map.Add(WideString(u"third"), WideString(u"3"));
  ScopedCheckThrows throws;
  // The visit to "first" drops the count from 3 to 2, so the check fires at the following slots
  // while the walk still reaches "third" and returns true.
  EXPECT_TRUE(StringMapVisitAll(&map, nullptr, map, RemoveOthers));
  EXPECT_GE(ScopedCheckThrows::Ensures(), 1);
  EXPECT_EQ(map.Count(), 2);
}

TEST(StringMapTest, ContainsNonNullNoCaseWantsAKeyWithAValue) {
  int32 target = 0;
  HashMap<WideString, int32*> map;
  map.Add(WideString(u"Texture"), &target);
  map.Add(WideString(u"Missing"), nullptr);
  // The empty key holds a value, so both u"" and a null key find it, until the removal below makes
  // the null lookup fail.
  map.Add(WideString(), &target);
  const struct {
    const char16* key;
    bool found;
  } cases[] = {{u"Texture", true}, {u"TEXTURE", true}, {u"Textur", false},
               {u"missing", false}, {u"", true},       {nullptr, true}};
  for (const auto& c : cases) {
    // On failure, 99 marks the null key; the other keys print their length.
    EXPECT_EQ(ContainsNonNullNoCase(map, c.key), c.found) << (c.key != nullptr ? Text(WideString(c.key)).size() : 99);
  }
  map.Remove(WideString());
  EXPECT_FALSE(ContainsNonNullNoCase(map, nullptr));
}

}  // namespace
}  // namespace keel

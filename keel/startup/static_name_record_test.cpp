/*
 * Checks static name records both as globals filled during static initialisation and as locals
 * filled by hand. The globals are only read, since their point is to be complete before a test
 * runs; the local cases compare the stored address, length and value with the literal and the name
 * table.
 */
#include "keel/startup/static_name_record.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/base/check_testing.h"
#include "keel/base/name_value.h"

namespace keel {
namespace {

// One named array, because two equal literals need not share an address and the records' text
// fields are compared as addresses.
constexpr char16 kSharedLiteral[] = u"StaticRecordSharedLiteral";

// Globals filled by their start-up initialisers, as the library's own records are.
StaticNameRecord FirstShared = MakeStaticNameRecord(kSharedLiteral);
StaticNameRecord SecondShared = MakeStaticNameRecord(kSharedLiteral);
StaticNameRecord Other = MakeStaticNameRecord(u"StaticRecordOtherLiteral");

TEST(StaticNameRecordTest, GlobalsAreReadyBeforeTheProgramRuns) {
  for (const StaticNameRecord* record : {&FirstShared, &SecondShared, &Other}) {
    EXPECT_EQ(record->ready, 1);
    EXPECT_NE(record->text & StaticNameRecord::kWideLiteralBit, 0u);
    EXPECT_NE(record->value, 0);
  }
}

TEST(StaticNameRecordTest, RecordsOfOneLiteralHoldEqualFields) {
  EXPECT_NE(&FirstShared, &SecondShared);
  EXPECT_EQ(FirstShared.text, SecondShared.text);
  EXPECT_EQ(FirstShared.value, SecondShared.value);
  EXPECT_NE(FirstShared.value, Other.value);
}

TEST(StaticNameRecordTest, TextIsTheLiteralWithItsTerminator) {
  const struct {
    const char16* literal;
    int32 length;
  } cases[] = {
      {u"Seven07", 7},
      {u"AnIdentifierOfFortyThreeCharactersInAll_430", 43},
      {u"Door_3", 6},
  };
  for (const auto& c : cases) {
    StaticNameRecord record;
    FillStaticNameRecord(&record, c.literal, c.length);
    // Compares pointers, not characters: the record refers to the literal itself and holds no
    // copy.
    EXPECT_EQ(record.Text(), c.literal);
    EXPECT_EQ(std::u16string(record.Text()).size(), static_cast<size_t>(c.length));
    // For "Door_3" the text keeps all 6 units, while the value is that of the name without its
    // number.
    EXPECT_EQ(static_cast<uint32>(record.value), NameValue::FromText(c.literal).id);
  }
}

TEST(StaticNameRecordTest, ValueFollowsNameEquality) {
  EXPECT_EQ(ComputeLiteralValue(u"RecordCaseDoor", 14), ComputeLiteralValue(u"RECORDCASEDOOR", 14));
  EXPECT_NE(ComputeLiteralValue(u"RecordCaseDoor", 14), ComputeLiteralValue(u"RecordCaseDoors", 15));
  // Only length units count, whatever follows them.
  EXPECT_EQ(ComputeLiteralValue(u"RecordCaseDoors", 14), ComputeLiteralValue(u"RecordCaseDoor", 14));
}

TEST(StaticNameRecordTest, UnfilledRecordHasNoText) {
  const StaticNameRecord record;
  EXPECT_EQ(record.Text(), nullptr);
  EXPECT_EQ(record.ready, 0);
}

TEST(StaticNameRecordTest, LengthThatMissesTheTerminatorIsACheckedError) {
  ScopedCheckThrows checks;
  StaticNameRecord record;
  // Unit 3 of "Door" is 'r', not zero, so the check throws before any field is written.
  EXPECT_THROW(FillStaticNameRecord(&record, u"Door", 3), CheckFailedError);
  EXPECT_EQ(record.ready, 0);
}

}  // namespace
}  // namespace keel

/*
 * Checks how statuses cut and print their messages, and how results own, copy, move and refuse
 * their values. The buffer fixture holds one reference of its own, so each count in its test is
 * that one plus the references held by live results. The later cases cover checked errors, the
 * fatal read of an error's value, the unsupported-query answers, and the hash and byte form of
 * chunk ids.
 */
#include "keel/io/containers/operation_status.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

WideString Repeated(int32 n) { return WideString(n, u'x'); }

TEST(OperationStatusTest, MessagesAreCutTo127Units) {
  // 127 and 128 sit on either side of the cut: the first is kept whole, the second loses one unit
  // to the terminator.
  struct Case {
    int32 length;
    int32 kept;
  } cases[] = {{0, 0}, {3, 3}, {127, 127}, {128, 127}, {200, 127}};
  for (const Case& c : cases) {
    // Made from a code and a text, and from a status whose text may be of any length.
    const OperationStatus statuses[] = {OperationStatus(9, Repeated(c.length)),
                                        OperationStatus(StatusWithText(9, Repeated(c.length)))};
    for (const OperationStatus& status : statuses) {
      int32 units = 0;
      while (units < OperationStatus::kMessageUnits && status.message[units] != 0) ++units;
      EXPECT_EQ(units, c.kept) << c.length;
      EXPECT_EQ(status.message[units], 0) << c.length;
      EXPECT_EQ(status.code, 9);
    }
  }
}

TEST(OperationStatusTest, TextNamesTheCodeAndMessage) {
  EXPECT_EQ(WideString::Equals(OperationStatus(StatusCode::kCorrupt, WideString(u"bad toc")).ToText(),
                               WideString(u"Corrupt (9): bad toc"), false),
            true);
  EXPECT_TRUE(WideString::Equals(OperationStatus(StatusCode::kNotFound).ToText(),
                                 WideString(u"NotFound (8)"), false));
  EXPECT_TRUE(OperationStatus::Success().IsSuccess());
}

TEST(OperationStatusTest, DisplayTextFormatsTheCodeNameAndMessage) {
  LocalizedText text;
  StatusOrValue<int64>::FromError(OperationStatus(StatusCode::kCorrupt, WideString(u"bad toc"))).ToText(&text);
  EXPECT_TRUE(WideString::Equals(text.ToString(), WideString(u"Corrupt: bad toc"), false));
  // 77 has no name and the status has no message; the display pattern is fixed, so its colon and
  // space stay even with nothing after them.
  OperationStatus(77).ToText(&text);
  EXPECT_TRUE(WideString::Equals(text.ToString(), WideString(u"Unknown: "), false));
}

struct BufferResultTest : testing::Test {
  void SetUp() override { buffer = SharedByteBuffer::MakeAllocated(16); }
  // A result of 0 proves that the fixture's reference was the last, so the test body gave back
  // every one it took.
  void TearDown() override { EXPECT_EQ(buffer->Release(), 0); }
  SharedByteBuffer* buffer = nullptr;
};

TEST_F(BufferResultTest, CopyAddsAReferenceAndMoveTakesIt) {
  {
    // Share adds a reference to the fixture's, making 2; Adopt here would take over the fixture's
    // own and TearDown would release it a second time.
    auto result = StatusOrValue<SharedByteBufferRef>::FromValue(SharedByteBufferRef::Share(buffer));
    EXPECT_EQ(buffer->RefCount(), 2);
    {
      StatusOrValue<SharedByteBufferRef> copy(result);
      EXPECT_EQ(buffer->RefCount(), 3);
      EXPECT_EQ(copy.GetValueChecked()->Get(), buffer);
    }
    EXPECT_EQ(buffer->RefCount(), 2);
    // The stored reference changes hands without being counted again, so the total stays at 2
    // while the source turns into a failure with code 1.
    StatusOrValue<SharedByteBufferRef> moved(std::move(result));
    EXPECT_EQ(buffer->RefCount(), 2);
    EXPECT_EQ(result.Code(), 1);  // NOLINT: the moved-from state is what is tested
    EXPECT_EQ(result.Status().message[0], 0);
    EXPECT_TRUE(moved.IsSuccess());
    // Starts as a failure, so the assignment has no old value to destroy and only adds the copied
    // reference, 2 to 3.
    StatusOrValue<SharedByteBufferRef> assigned;
    assigned = moved;
    EXPECT_EQ(buffer->RefCount(), 3);
  }
  // Two of the three results still held a reference at the end of the block, moved and assigned,
  // so the count falls from 3 to 1.
  EXPECT_EQ(buffer->RefCount(), 1);
}

TEST(StatusOrValueTest, ErrorResultsCopyCodeAndMessageOnly) {
  const auto error =
      StatusOrValue<int64>::FromError(OperationStatus(StatusCode::kMissingKey, WideString(u"key")));
  StatusOrValue<int64> copy(error);
  StatusOrValue<int64> moved(std::move(copy));
  EXPECT_EQ(moved.Code(), 13);
  EXPECT_EQ(moved.Status().message[0], u'k');
  // Moving from an error resets the source as well: its code 13 becomes the general failure 1.
  EXPECT_EQ(copy.Code(), 1);  // NOLINT
}

TEST(StatusOrValueTest, AnErrorWithTheSuccessCodeIsACheckedError) {
  ScopedCheckThrows throws;
  EXPECT_THROW(StatusOrValue<int64>::FromError(OperationStatus(0)), CheckFailedError);
}

TEST(StatusOrValueTest, ReadingTheValueOfAnErrorEndsTheProcess) {
  EXPECT_DEATH(
      {
        auto error = StatusOrValue<int64>::FromError(OperationStatus(StatusCode::kReadFailed));
        (void)*error.GetValueChecked();
      },
      "");
}

TEST(StatusOrValueTest, UnsupportedQueriesAnswerFailedOrInvalidArgument) {
  EXPECT_EQ(UnsupportedQueryResult<int64>().Code(), 1);
  EXPECT_EQ(UnsupportedChunkQueryResult<int64>(ChunkId{}).Code(), 11);
  // A nonzero id passes the validity test and gets the general answer, code 1, instead of 11.
  EXPECT_EQ(UnsupportedChunkQueryResult<int64>(ChunkId{1, 0}).Code(), 1);
  EXPECT_NE(UnsupportedQueryResult<int64>().Status().message[0], 0);
}

TEST(ChunkIdTest, HashIsDjb2OverTheTwelveBytes) {
  // Low byte first, the two fields spell the bytes 1 to 12, so the loop counter below doubles as
  // the byte value. The first step gives 5381 * 33 + 1 = 177574, and later steps wrap at 32 bits.
  const ChunkId id{0x0807060504030201ULL, 0x0C0B0A09u};
  uint32 h = 5381;
  for (int b = 1; b <= 12; ++b) h = h * 33 + uint32(b);
  EXPECT_EQ(id.Hash(), h);
  uint8 bytes[12];
  id.ToBytes(bytes);
  EXPECT_EQ(ChunkId::FromBytes(bytes), id);
  // An id is invalid only when both fields are zero; a nonzero second field alone makes it valid.
  EXPECT_FALSE(ChunkId{}.IsValid());
  EXPECT_TRUE((ChunkId{0, 1}).IsValid());
}

}  // namespace
}  // namespace keel

/*
 * Checks that a stream reached through a SerialStreamProxy behaves as the stream itself would,
 * then checks the flags and version table of SerialStream. The forwarding test runs one operation
 * on a bare recording stream and on a proxy over a second one, and compares the two logs and the
 * returned values. Later tests put the proxy over real memory streams to follow bools, damaged
 * input and overruns through both layers. The last two use no proxy. Set loading and swapping on
 * the inner stream before making the proxy, because the proxy takes the flags at that moment.
 */
#include "keel/strings/serial_stream_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/name_value.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Records every call of the operations a proxy forwards, with its arguments, and fills loads
// with a fixed pattern.
class RecordingStream : public SerialStream {
 public:
  // One logged call: a and b hold its numbers, zero where the operation has none. data is the
  // address passed in, so it means something only while the caller's object lives.
  struct Call {
    std::string op;
    const void* data;
    int64 a;
    int64 b;
    bool operator==(const Call&) const = default;
  };

  explicit RecordingStream(bool loading) { SetLoading(loading); }

  void Serialize(void* data, int64 n) override {
    calls.push_back({"Serialize", data, n, 0});
    // Byte i loads as i + 1, so a five-byte load gives 1, 2, 3, 4, 5. Starting at 1 keeps loaded
    // bytes apart from a zeroed buffer; after 255 the cast wraps to 0.
    if (IsLoading()) {
      for (int64 i = 0; i < n; ++i) static_cast<uint8*>(data)[i] = static_cast<uint8>(i + 1);
    }
  }
  void SerializeBits(void* data, int64 n) override { calls.push_back({"Bits", data, n, 0}); }
  void CountBytes(int64 a, int64 b) override { calls.push_back({"CountBytes", nullptr, a, b}); }
  // The fixed answers here and below (3, 1000, true, 17) let the caller see that a result came
  // back through the proxy, which a log of calls alone would not show.
  int64 Tell() override {
    calls.push_back({"Tell", nullptr, 0, 0});
    return 3;
  }
  int64 TotalSize() override {
    calls.push_back({"TotalSize", nullptr, 0, 0});
    return 1000;
  }
  void Seek(int64 p) override { calls.push_back({"Seek", nullptr, p, 0}); }
  void HintPosition(int64 p, int64 s) override { calls.push_back({"Hint", nullptr, p, s}); }
  void Flush() override { calls.push_back({"Flush", nullptr, 0, 0}); }
  bool Close() override {
    calls.push_back({"Close", nullptr, 0, 0});
    return true;
  }
  void RegisterVersion(const UniqueId& id) override {
    calls.push_back({"RegisterVersion", &id, 0, 0});
  }
  int32 GetVersion(const UniqueId& id) const override {
    calls.push_back({"GetVersion", &id, 0, 0});
    return 17;
  }
  // Logs the name as one call and transfers nothing, so the test sees the proxy pass on the name
  // operator itself and not some byte transfer made from it.
  SerialStream& operator<<(NameValue& name) override {
    calls.push_back({"Name", &name, 0, 0});
    return *this;
  }

  // Mutable because GetVersion is const and still has to log its call.
  mutable std::vector<Call> calls;
};

// Runs op once on a recording stream directly and once through a proxy over another one;
// both must see the same calls with the same arguments, and op must give the same values.
void ExpectSameCalls(const char* what, bool loading, bool swap,
                     const std::function<std::vector<double>(SerialStream&)>& op) {
  SCOPED_TRACE(std::string(what) + (loading ? " loading" : " saving") + (swap ? " swapped" : ""));
  RecordingStream direct(loading);
  RecordingStream inner(loading);
  // Both streams get the same flag before the proxy exists; set after that, the proxy would hold a
  // stale copy.
  direct.SetByteSwapping(swap);
  inner.SetByteSwapping(swap);
  SerialStreamProxy proxy(inner);
  // The two calls of op may run in either order, which is harmless because each works on its own
  // stream and its own locals.
  EXPECT_EQ(op(direct), op(proxy));
  // An assertion and not an expectation: the loop below indexes both logs by the length of the
  // first.
  ASSERT_EQ(direct.calls.size(), inner.calls.size());
  for (size_t i = 0; i < direct.calls.size(); ++i) {
    // The data addresses are left out of the comparison, since each run of op passes its own local
    // variables.
    EXPECT_EQ(direct.calls[i].op, inner.calls[i].op);
    EXPECT_EQ(direct.calls[i].a, inner.calls[i].a);
    EXPECT_EQ(direct.calls[i].b, inner.calls[i].b);
  }
}

TEST(SerialStreamProxyTest, ForwardsEveryOperationWithTheSameArguments) {
  for (bool loading : {false, true}) {
    for (bool swap : {false, true}) {
      ExpectSameCalls("raw", loading, swap, [](SerialStream& s) {
        uint8 bytes[5] = {};
        s.Serialize(bytes, 5);
        s.SerializeBits(bytes, 12);
        s.CountBytes(8, 16);
        s.Seek(2);
        s.HintPosition(4, 6);
        s.Flush();
        EXPECT_EQ(s.Tell(), 3);
        EXPECT_EQ(s.TotalSize(), 1000);
        EXPECT_TRUE(s.Close());
        UniqueId id{1, 2, 3, 4};
        s.RegisterVersion(id);
        EXPECT_EQ(s.GetVersion(id), 17);
        NameValue name;
        s << name;
        // The first and last bytes show the whole buffer was filled: 1 and 5 when loading, 0 and 0
        // when saving.
        return std::vector<double>{double(bytes[0]), double(bytes[4])};
      });
      ExpectSameCalls("typed", loading, swap, [](SerialStream& s) {
        // The numbers run from 1 to 10 without repeating, so a value that lands in its neighbour
        // shows in the result.
        int8 a = 1;
        uint8 b = 2;
        int16 c = 3;
        uint16 d = 4;
        int32 e = 5;
        uint32 f = 6;
        float g = 7;
        int64 h = 8;
        uint64 i = 9;
        double j = 10;
        bool k = true;
        s << a << b << c << d << e << f << g << h << i << j << k;
        return std::vector<double>{double(a), double(b), double(c), double(d), double(e),
                                   double(f), g, double(h), double(i), j, double(k)};
      });
      ExpectSameCalls("string and bytes", loading, swap, [](SerialStream& s) {
        WideString text(u"proxy\u00e9");
        GrowableArray<uint8> bytes;
        bytes.Add(1);
        bytes.Add(2);
        s << text << bytes;
        // Only the lengths are returned; the sizes of the transfers are compared through the logs.
        return std::vector<double>{double(text.Len()), double(bytes.Count())};
      });
    }
  }
}

TEST(SerialStreamProxyTest, BoolLoadsAnswerWhatWasReadWhateverTheSwapFlag) {
  // Read low byte first these bytes are 0x01000000, and high byte first they are 1. Both are
  // non-zero, so the answer is true in either order.
  const uint8 bigEndianOne[4] = {0, 0, 0, 1};
  const uint8 zero[4] = {0, 0, 0, 0};
  for (bool swap : {false, true}) {
    MemoryReaderStream reader(bigEndianOne, 4);
    reader.SetByteSwapping(swap);
    SerialStreamProxy proxy(reader);
    // The argument is the opposite of what the stream holds, here and for the zero bytes below, so
    // an answer that merely echoed it would fail.
    EXPECT_TRUE(proxy.SerializeBool(false));
    MemoryReaderStream zeroReader(zero, 4);
    SerialStreamProxy zeroProxy(zeroReader);
    EXPECT_FALSE(zeroProxy.SerializeBool(true));
  }
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  writer.SetByteSwapping(true);
  SerialStreamProxy proxy(writer);
  EXPECT_TRUE(proxy.SerializeBool(true));
  ASSERT_EQ(out.Count(), 4);
  // A swapped 1 would have put the set byte in out[3].
  EXPECT_EQ(out[0], 1);  // never swapped
}

TEST(SerialStreamProxyTest, FailuresOfEitherSideShowOnTheProxy) {
  // Four 0xFF bytes are -1 as a 32-bit count whichever byte order is used.
  const uint8 negative[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  MemoryReaderStream reader(negative, 4);
  SerialStreamProxy proxy(reader);
  EXPECT_TRUE(proxy.IsLoading());
  GrowableArray<uint8> kept;
  // An element put in beforehand shows that the failed load leaves the array as it was.
  kept.Add(7);
  proxy << kept;  // a negative count is damaged data, not a checked error
  EXPECT_TRUE(reader.HasError());
  EXPECT_TRUE(proxy.HasError());
  EXPECT_FALSE(proxy.Close());
  EXPECT_EQ(kept.Count(), 1);

  // A fresh reader, because the first has already failed. Here the mark starts at the proxy and
  // has to reach the inner stream.
  MemoryReaderStream second(negative, 4);
  SerialStreamProxy marking(second);
  marking.MarkOverrun();
  EXPECT_TRUE(second.HasOverrun());
}

TEST(SerialStreamTest, FlagBlockBytesAndSetters) {
  SerialStream stream;
  EXPECT_EQ(stream.Flags(), 0u);
  // 0x41 is bits 0 and 6 of the mode byte: the first reads back as loading, the second as forcing
  // UTF-16.
  stream.SetModeByte(0x41);
  EXPECT_TRUE(stream.IsLoading());
  EXPECT_TRUE(stream.IsForcingUtf16());
  EXPECT_FALSE(stream.IsSaving());
  stream.SetStateByte(0x01);
  EXPECT_TRUE(stream.HasError());
  stream.SetByteSwapping(true);  // only bit 1.5
  // Swapping adds 0x20 to the error bit 0x01, giving 0x21; clearing it must leave the error
  // standing.
  EXPECT_EQ(stream.StateByte(), 0x21);
  EXPECT_EQ(stream.ModeByte(), 0x41);
  stream.SetByteSwapping(false);
  EXPECT_EQ(stream.StateByte(), 0x01);
  EXPECT_FALSE(stream.TestFlag(kSerialSizeLimits));
  stream.SetFlag(kSerialSizeLimits, true);
  EXPECT_TRUE(stream.EnforcesSizeLimits());
  // The shift leaves the top byte, where 0x08 is bit 3, so the size-limit flag is bit 27 of the
  // whole block.
  EXPECT_EQ(stream.Flags() >> 24, 0x08u);
}

TEST(SerialStreamTest, VersionsOfSavingAndLoadingStreams) {
  const UniqueId format{0x5E71A1, 2, 3, 4};
  const UniqueId unknown{9, 9, 9, 9};
  RegisterLatestSerialVersion(format, 40);
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  // Nothing is registered on the writer yet, so it answers with the latest version known for the
  // id.
  EXPECT_EQ(writer.GetVersion(format), 40);
  writer.RegisterVersion(format);
  RegisterLatestSerialVersion(format, 41);
  EXPECT_EQ(writer.GetVersion(format), 40);  // recorded when registered
  EXPECT_EQ(writer.GetVersion(unknown), 0);

  MemoryReaderStream reader(out);
  // No version has been set on this reader, so it answers with the latest, now 41, and not with
  // the 40 the writer recorded.
  EXPECT_EQ(reader.GetVersion(format), 41);
  reader.SetVersion(format, 39);
  reader.RegisterVersion(format);  // a loading stream keeps what its source said
  EXPECT_EQ(reader.GetVersion(format), 39);
  // The table of latest versions outlives the streams, so the entry goes back to the value this
  // test first gave it.
  RegisterLatestSerialVersion(format, 40);
}

}  // namespace
}  // namespace keel

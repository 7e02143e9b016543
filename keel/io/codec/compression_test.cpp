/*
 * Checks that the compression facade round-trips data, rejects bad input without writing past the
 * output, and reports the expected bounds, names and keys. Input comes from a deterministic
 * generator, and the tests that hold for every built-in format loop over one shared table. A small
 * byte-reversing module stands in for a registered format, and a source that hands out short views
 * drives the streaming path. The extension registry and failOnUncompressError are process-wide, so
 * a test that changes either has to put it back for the tests after it.
 */
#include "keel/io/codec/compression.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/cache/extension_registry.h"
#include "keel/io/codec/compressed_block_writer.h"

namespace keel {
namespace {

// The same arguments give the same bytes on each run, so a failure can be reproduced. The
// repetitive text has a period of 15 and compresses well; the other kind is a linear congruential
// sequence that hardly compresses and so pushes the output towards the bound. Bits 16 to 23 are
// taken because the low bits of such a sequence repeat after short periods. The first byte is 41:
// s becomes 2745024, and 2745024 >> 16 is 41.
std::vector<uint8> Sample(size_t size, bool repetitive) {
  std::vector<uint8> data(size);
  uint32 s = 1;
  for (size_t i = 0; i < size; ++i) {
    s = s * 214013 + 2531011;
    data[i] = repetitive ? static_cast<uint8>("keel container "[i % 15]) : static_cast<uint8>(s >> 16);
  }
  return data;
}

struct Format {
  const char* label;
  NameValue name;
  // Passed as compressionData to both compress and uncompress; the two must agree on it.
  int32 data;
};

// Zlib appears twice because a 12-bit window takes different parameters from the standard one that
// 0 selects.
std::vector<Format> BuiltInFormats() {
  return {{"zlib", ZlibFormatName(), 0},
          {"zlib window 12", ZlibFormatName(), 12},
          {"gzip", GzipFormatName(), 0},
          {"lz4", Lz4FormatName(), 0}};
}

// Errors the facade logs on purpose stay out of the test output.
struct CompressionTest : testing::Test {
  ScopedLogLevelOverride quiet{&CompressionLog, kLogLevelNone};
};

TEST_F(CompressionTest, EveryFormatRoundTrips) {
  for (const Format& f : BuiltInFormats()) {
    for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(200000)}) {
      for (bool repetitive : {true, false}) {
        const std::vector<uint8> in = Sample(size, repetitive);
        // Sized to exactly the bound, so a compression that succeeds also shows that the bound is
        // large enough, above all for the data that does not shrink.
        std::vector<uint8> packed(size_t(CompressionBound(f.name, int32(size), 0, f.data)));
        // In and out: the capacity going in, the bytes written coming back.
        int32 packedSize = int32(packed.size());
        ASSERT_TRUE(CompressBuffer(f.name, packed.data(), packedSize, in.data(), int32(size), 0, f.data))
            << f.label << " " << size;
        ASSERT_LE(packedSize, int32(packed.size()));
        // The one extra byte is a sentinel: if it is no longer 0xEE, the uncompress wrote past
        // size.
        std::vector<uint8> out(size + 1, 0xEE);
        ASSERT_TRUE(UncompressBuffer(f.name, out.data(), int32(size), packed.data(), packedSize, 0, f.data))
            << f.label << " " << size;
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << f.label << " " << size;
        EXPECT_EQ(out[size], 0xEE) << f.label << " wrote past the output";
        if (size == 0) {  // an empty entry comes with no buffer at all
          EXPECT_TRUE(UncompressBuffer(f.name, nullptr, 0, packed.data(), packedSize, 0, f.data))
              << f.label;
        }
      }
    }
  }
}

TEST_F(CompressionTest, TheStandardWindowIsPlainZlibAndGzipHasItsHeader) {
  const std::vector<uint8> in = Sample(5000, true);
  std::vector<uint8> ours(8192), theirs(8192);
  int32 ourSize = 8192;
  ASSERT_TRUE(CompressBuffer(ZlibFormatName(), ours.data(), ourSize, in.data(), 5000, 0, 15));
  uLongf theirSize = 8192;
  ASSERT_EQ(compress2(theirs.data(), &theirSize, in.data(), 5000, Z_DEFAULT_COMPRESSION), Z_OK);
  // Must stop the test on a mismatch, because the comparison below reads theirSize bytes of both
  // buffers.
  ASSERT_EQ(uLongf(ourSize), theirSize);
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), theirSize), 0);

  int32 gzipSize = 8192;
  ASSERT_TRUE(CompressBuffer(GzipFormatName(), ours.data(), gzipSize, in.data(), 5000));
  // 0x1f 0x8b are the identification bytes that open a gzip stream.
  EXPECT_EQ(ours[0], 0x1f);
  EXPECT_EQ(ours[1], 0x8b);
}

// Every built-in format: data that gives more or fewer bytes than asked, truncated input and
// garbage all fail, and the output is never written past its size.
TEST_F(CompressionTest, BadInputFails) {
  const std::vector<uint8> in = Sample(4096, true);
  for (const Format& f : BuiltInFormats()) {
    std::vector<uint8> packed(8192);
    int32 packedSize = 8192;
    ASSERT_TRUE(CompressBuffer(f.name, packed.data(), packedSize, in.data(), 4096, 0, f.data));
    // Each case changes one thing from a valid call. The data holds 4096 bytes, so 4095 and 4097
    // miss it by one on either side.
    struct Case {
      const char* what;
      int32 outSize;
      int32 inSize;
      bool garbage;
    } cases[] = {{"output too small", 4095, packedSize, false},
                 {"output too large", 4097, packedSize, false},
                 {"truncated input", 4096, packedSize / 2, false},
                 {"garbage", 4096, packedSize, true},
                 {"negative size", -1, packedSize, false}};
    for (const Case& c : cases) {
      // A fresh copy for each case, so that the garbage does not leak into the cases after it.
      std::vector<uint8> input = packed;
      if (c.garbage) {
        // The first byte is 7, which is neither gzip's 0x1f nor a zlib header byte, whose low four
        // bits have to be 8.
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8>(i * 131 + 7);
      }
      // Larger than the biggest outSize, 4097, so an overrun of up to 103 bytes lands in sentinel
      // bytes that the check below can inspect.
      std::vector<uint8> out(4200, 0xEE);
      EXPECT_FALSE(UncompressBuffer(f.name, out.data(), c.outSize, input.data(), c.inSize, 0, f.data))
          << f.label << ": " << c.what;
      // With outSize -1 the range would begin before the buffer, so only the return value is
      // checked there.
      if (c.outSize >= 0) {
        EXPECT_TRUE(std::all_of(out.begin() + c.outSize, out.end(), [](uint8 b) { return b == 0xEE; }))
            << f.label << ": " << c.what;
      }
    }
  }
}

TEST_F(CompressionTest, TolerantModeReportsFailuresAsSuccess) {
  const uint8 garbage[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8 out[64];
  failOnUncompressError = false;
  // EXPECT rather than ASSERT: an early return here would leave the tolerant mode on for later
  // tests, and BadInputFails relies on failures being reported.
  EXPECT_TRUE(UncompressBuffer(ZlibFormatName(), out, 64, garbage, 16));
  failOnUncompressError = true;
  EXPECT_FALSE(UncompressBuffer(ZlibFormatName(), out, 64, garbage, 16));
}

TEST_F(CompressionTest, Bounds) {
  // One byte above the largest input LZ4 accepts, so there is no bound to give.
  EXPECT_EQ(CompressionBound(Lz4FormatName(), 0x7E000001), 0);
  // One extra byte for each 255 bytes of input plus 16, which makes 272.
  EXPECT_EQ(CompressionBound(Lz4FormatName(), 255), 255 + 1 + 16);
  EXPECT_EQ(CompressionBound(ZlibFormatName(), 100000), int32(compressBound(100000)));
  // A window other than the standard one gets a looser bound: 1152 bytes here, where
  // compressBound(1000) would give 1013.
  EXPECT_EQ(CompressionBound(ZlibFormatName(), 1000, 0, 12), 1000 + 16 + 125 + 11);
  EXPECT_GT(CompressionBound(GzipFormatName(), 1000), 1000);
  // A name no module serves bounds to the input size.
  EXPECT_EQ(CompressionBound(NameValue::FromText(u"NoSuchFormat"), 77), 77);
}

TEST_F(CompressionTest, LegacyFlags) {
  // The low four bits are compared as a whole number, not bit by bit: 3 is not zlib plus gzip but
  // an unknown value, which gives the empty name. 0x11 shows that higher bits are dropped, since
  // 0x11 & 0xF is 1.
  struct Case {
    uint32 flags;
    NameValue expected;
  } cases[] = {{0, NameValue()},           {1, ZlibFormatName()}, {2, GzipFormatName()},
               {3, NameValue()},           {0x11, ZlibFormatName()},
               {4, NameValue::FromText(u"Custom")}, {15, NameValue()}};
  for (const Case& c : cases) {
    NameValue out;
    CompressionFormatFromLegacyFlags(&out, c.flags);
    EXPECT_EQ(out, c.expected) << c.flags;
  }
}

// A module that reverses the bytes: enough to see the facade route every call to it.
class ReversingModule : public CompressionFormatModule {
 public:
  explicit ReversingModule(const NameValue& name) : name_(name) {}
  // Points into the module, so the result is valid only while the module lives.
  const NameValue* GetFormatName(NameValue*) override { return &name_; }
  bool Compress(void* out, int32& size, const void* in, int32 inSize, int32) override {
    // Refuses before writing anything when the capacity is too small.
    if (size < inSize) return false;
    std::reverse_copy(static_cast<const uint8*>(in), static_cast<const uint8*>(in) + inSize,
                      static_cast<uint8*>(out));
    size = inSize;
    return true;
  }
  // Reversing twice restores the input, so Compress serves both directions. The sizes are compared
  // first, so a wrong output size fails with the output untouched.
  bool Uncompress(void* out, int32& size, const void* in, int32 inSize, int32 d) override {
    return size == inSize && Compress(out, size, in, inSize, d);
  }
  // One more than needed, so that a bound from the module differs from the plain input size given
  // for unknown names.
  int32 GetCompressedBound(int32 inSize, int32) override { return inSize + 1; }
  int32 GetVersion() override { return 7; }
  WideString* GetKeyText(WideString* out) override {
    *out = WideString(u"rev");
    return out;
  }

 private:
  NameValue name_;
};

TEST_F(CompressionTest, ModulesAreFoundAfterTheyRegister) {
  const NameValue name = NameValue::FromText(u"ReversedBytes");
  const NameValue feature = NameValue::FromNarrowText(kCompressionFormatFeature);
  // Looks the name up before registering on purpose: a miss that was remembered would make the
  // lookups after Register fail.
  EXPECT_EQ(FindCompressionFormat(name, false), nullptr);
  EXPECT_FALSE(IsCompressionFormatValid(name));
  EXPECT_EQ(CompressionFormatVersion(name), 0);

  ReversingModule module(name);
  ExtensionRegistry::Get().Register(feature, static_cast<CompressionFormatModule*>(&module));
  EXPECT_EQ(FindCompressionFormat(name, true), &module);
  EXPECT_TRUE(IsCompressionFormatValid(name));
  EXPECT_EQ(CompressionFormatVersion(name), 7);
  EXPECT_EQ(CompressionBound(name, 10), 11);
  uint8 packed[4], out[4];
  int32 size = 4;
  ASSERT_TRUE(CompressBuffer(name, packed, size, "abcd", 4));
  EXPECT_EQ(packed[0], 'd');
  ASSERT_TRUE(UncompressBuffer(name, out, 4, packed, 4));
  EXPECT_EQ(std::memcmp(out, "abcd", 4), 0);
  WideString key;
  CompressionFormatKeyText(&key, name);
  // The key joins the format name, the module's version and its own key text with underscores.
  EXPECT_TRUE(WideString::Equals(key, WideString(u"ReversedBytes_7_rev"), false));
  // The registry was given a pointer to a local object, which must be withdrawn before the object
  // is destroyed.
  ExtensionRegistry::Get().Unregister(feature, static_cast<CompressionFormatModule*>(&module));
}

TEST_F(CompressionTest, BuiltInFormatsAreValidButLz4AsksTheRegistry) {
  EXPECT_TRUE(IsCompressionFormatValid(ZlibFormatName()));
  EXPECT_TRUE(IsCompressionFormatValid(GzipFormatName()));
  // No module is registered under the LZ4 name here, so the check fails although the facade
  // compresses LZ4 itself.
  EXPECT_FALSE(IsCompressionFormatValid(Lz4FormatName()));
  // 0x1250 is 4688 in decimal, the number that appears in the key text below.
  EXPECT_EQ(CompressionFormatVersion(GzipFormatName()), 0x1250);
  WideString key;
  CompressionFormatKeyText(&key, ZlibFormatName());
  EXPECT_EQ(key.Len(), 32 + int32(std::char_traits<char16>::length(u"Zlib_4688_")));
}

// A source that hands out at most `piece` bytes per view.
class PieceSource : public ByteViewSource {
 public:
  PieceSource(const std::vector<uint8>& bytes, int64 piece) : bytes_(bytes), piece_(piece) {}
  // May return fewer bytes than asked for, so the caller has to advance by outLength and ask
  // again.
  const uint8* GetView(int64* outLength, int64 offset, int64 length) override {
    *outLength = std::min(length, piece_);
    ++views;
    return bytes_.data() + offset;
  }
  void CopyTo(void* destination, int64 offset, int64 length) override {
    std::memcpy(destination, bytes_.data() + offset, size_t(length));
    ++copies;
  }
  int32 views = 0;
  int32 copies = 0;

 private:
  // A reference, so the vector must outlive the source and not be resized meanwhile.
  const std::vector<uint8>& bytes_;
  int64 piece_;
};

TEST_F(CompressionTest, UncompressFromViewStreamsZlibAndCopiesOthers) {
  const std::vector<uint8> in = Sample(50000, false);
  for (const Format& f : BuiltInFormats()) {
    // The data starts 100 bytes in, so code that ignored the offset would read the zeros in front
    // of it.
    std::vector<uint8> stored(100 + size_t(CompressionBound(f.name, 50000, 0, f.data)));
    int32 size = int32(stored.size()) - 100;
    ASSERT_TRUE(CompressBuffer(f.name, stored.data() + 100, size, in.data(), 50000, 0, f.data));
    // The first piece size covers the whole entry in one view; the second splits it, as 50000
    // bytes that hardly compress stay far above 1000.
    for (int64 piece : {int64(1) << 30, int64(1000)}) {
      PieceSource source(stored, piece);
      std::vector<uint8> out(50000);
      ASSERT_TRUE(UncompressFromView(f.name, out.data(), 50000, source, 100, size, 0, f.data))
          << f.label << " " << piece;
      EXPECT_EQ(out, in) << f.label;
      const bool streams = IsZlibFormat(f.name);
      // Only zlib is uncompressed view by view. The others need contiguous input, so a split entry
      // costs one copy, while an entry that fits in one view costs none.
      EXPECT_EQ(source.copies, piece < size && !streams ? 1 : 0) << f.label;
    }
  }
}

TEST_F(CompressionTest, BlockWriterCompressesEachBlockOnItsOwn) {
  const std::vector<uint8> in = Sample(10000, true);
  CompressedBlockWriter writer(4096, Lz4FormatName());
  for (size_t at = 0; at < in.size(); at += 1500) {
    writer.Write(in.data() + at, int32(std::min<size_t>(1500, in.size() - at)));
  }
  // The last block holds 4000 bytes, less than the 4096 limit, so it is still pending until this
  // call.
  writer.Flush();
  EXPECT_EQ(writer.totalBytes, 10000);
  // Six writes of 1500 bytes and a last one of 1000.
  EXPECT_EQ(writer.writeCount, 7);
  ASSERT_EQ(writer.blocks.Count(), 3);  // 3000, 3000, 4000: a write is never split
  std::vector<uint8> out;
  for (const CompressedBlockRecord& block : writer.blocks) {
    EXPECT_EQ(block.uncompressedOffset, int32(out.size()));
    // Grows the output before its data pointer is taken, since resizing may move the buffer.
    out.resize(out.size() + size_t(block.uncompressedSize));
    ASSERT_TRUE(UncompressBuffer(Lz4FormatName(), out.data() + block.uncompressedOffset,
                                 block.uncompressedSize, writer.compressed.Data() + block.compressedOffset,
                                 block.compressedSize));
  }
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace keel

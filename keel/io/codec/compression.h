// The compression facade: compress, uncompress and bound buffers by format name (zlib, gzip
// and LZ4 built in, other names served by registered format modules), with its statistics.
#pragma once

#include <atomic>

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/io/codec/compression_format_module.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Compressed data that may not lie in one piece.
class ByteViewSource {
 public:
  virtual ~ByteViewSource() = default;
  // Contiguous bytes at offset; *outLength says how many of the length asked for are there.
  virtual const uint8* GetView(int64* outLength, int64 offset, int64 length) = 0;
  // Copies the whole range.
  virtual void CopyTo(void* destination, int64 offset, int64 length) = 0;
};

// The empty name is stored, uncompressed data; these are the built-in formats.
NameValue ZlibFormatName();
NameValue GzipFormatName();
NameValue Lz4FormatName();
bool IsZlibFormat(const NameValue& format);
bool IsGzipFormat(const NameValue& format);
bool IsLz4Format(const NameValue& format);

// compressionData is the window bits for zlib (0 and 15 are the standard window) and is
// ignored by gzip and LZ4; flags are not read by any format.
//
// compressedSize is the capacity on entry and the bytes written on return.
bool CompressBuffer(const NameValue& format, void* out, int32& compressedSize, const void* in,
                    int32 inSize, uint32 flags = 0, int32 compressionData = 0);
// Uncompresses into exactly outSize bytes: data that gives fewer or more is a failure. out
// is never written past outSize, whatever the input claims.
bool UncompressBuffer(const NameValue& format, void* out, int32 outSize, const void* in,
                      int32 inSize, uint32 flags = 0, int32 compressionData = 0);
bool UncompressFromView(const NameValue& format, void* out, int32 outSize, ByteViewSource& source,
                        int64 offset, int32 compressedSize, uint32 flags = 0,
                        int32 compressionData = 0);
// The worst-case compressed size of inSize bytes; 0 for an LZ4 input above 0x7E000000 bytes.
int32 CompressionBound(const NameValue& format, int32 inSize, uint32 flags = 0,
                       int32 compressionData = 0);

// The registered module of a format name (found ones are remembered; misses are not).
CompressionFormatModule* FindCompressionFormat(const NameValue& format, bool errorIfMissing);
bool IsCompressionFormatValid(const NameValue& format);
int32 CompressionFormatVersion(const NameValue& format);
WideString* CompressionFormatKeyText(WideString* out, const NameValue& format);
// flags & 0xF: 1 zlib, 2 gzip, 4 the custom format "Custom"; anything else the empty name.
NameValue* CompressionFormatFromLegacyFlags(NameValue* out, uint32 flags);

bool UncompressZlib(void* out, int32 outSize, const void* in, int32 inSize, int32 windowBits);
bool UncompressGzip(void* out, int32 outSize, const void* in, int32 inSize);
bool UncompressZlibFromView(void* out, int32 outSize, ByteViewSource& source, int64 offset,
                            int32 compressedSize, int32 windowBits);

// Whether a failed uncompress is reported as a failure (true, the default) or logged and
// reported as success (false, for tolerant tools). Read where an uncompress fails; the main
// configuration file's "FailOnUncompressError" in section "Compression" sets it, once, at
// the first failure.
extern bool failOnUncompressError;

struct CompressionStatistics {
  std::atomic<uint64> compressTicks{0};       // performance-counter ticks spent compressing
  std::atomic<uint64> uncompressedBytes{0};   // bytes compressed successfully
  std::atomic<uint64> compressedBytes{0};     // bytes those compressions produced
};
CompressionStatistics& GetCompressionStatistics();

}  // namespace keel

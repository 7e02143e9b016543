/*
 * Compresses and decompresses whole buffers in a format chosen by name. zlib, gzip and LZ4 are
 * handled directly; other names go to a module found through the extension registry and remembered
 * afterwards. Decompression succeeds only if the built-in formats fill the output exactly, and
 * failures of the general entry points pass through one function that logs them and applies a
 * global setting. Input may also come piecewise from a view source, which is read without a copy
 * where the format allows it.
 */
#include "keel/io/codec/compression.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/config/ini_store.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/io/cache/extension_registry.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

// While this is true, a failed decompression is returned as false. The configuration is consulted
// only at the first failure, so until then this holds its initial value or whatever other code has
// set.
bool failOnUncompressError = true;

namespace {

constexpr int32 kZlibVersionNumber = 0x1250;
constexpr int32 kLz4MaxInput = 0x7E000000;
// 15 for the largest window plus 16, which is how zlib is told to use the gzip wrapper.
constexpr int32 kGzipWindowBits = 31;
constexpr int32 kMemLevel = 9;

voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  // In 64 bits: zlib's own product of two 32-bit counts must not wrap into a small block.
  return MemoryAlloc(uint64(items) * uint64(size), 0);
}

void ZlibFree(voidpf, voidpf block) { MemoryFree(block); }

void PrepareStream(z_stream& stream) {
  // Clears the fields that zlib looks at during initialization, such as the input pointer, before
  // the allocators are set.
  stream = z_stream{};
  stream.zalloc = &ZlibAlloc;
  stream.zfree = &ZlibFree;
}

// zlib refuses null buffers even for no bytes (and LZ4 reads through them): empty ones point
// here instead.
uint8 g_noBytes[1];
void* OrDummy(void* buffer) { return buffer != nullptr ? buffer : g_noBytes; }
const void* OrDummy(const void* buffer) { return buffer != nullptr ? buffer : g_noBytes; }

// 0 selects zlib's largest window, 15; other values are passed on as they are.
int32 ZlibWindowBits(int32 compressionData) { return compressionData == 0 ? 15 : compressionData; }

void LogInflateError(int result) {
  // Leaves early when warnings are not shown. Results other than the three below, such as a normal
  // end of the stream, log nothing.
  if (!CompressionLog.Passes(kLogLevelWarning)) return;
  if (result == Z_MEM_ERROR) {
    KEEL_LOG(CompressionLog, kLogLevelWarning, u"Uncompressing ran out of memory.");
  } else if (result == Z_BUF_ERROR) {
    KEEL_LOG(CompressionLog, kLogLevelWarning,
             u"Uncompressing stopped: the output is full or the input ends early.");
  } else if (result == Z_DATA_ERROR) {
    KEEL_LOG(CompressionLog, kLogLevelWarning, u"Uncompressing met corrupt data.");
  }
}

// Decompresses in a single call, so the input must be complete and outSize must be the exact size
// of the result.
bool Inflate(void* out, int32 outSize, const void* in, int32 inSize, int32 windowBits) {
  if (outSize < 0 || inSize < 0) return false;
  z_stream stream;
  PrepareStream(stream);
  if (outSize == 0) out = OrDummy(out);
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(OrDummy(in)));
  stream.avail_in = static_cast<uInt>(inSize);
  stream.next_out = static_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(outSize);
  // A failed initialization leaves nothing to release, so there is no inflateEnd on this path.
  if (inflateInit2(&stream, windowBits) != Z_OK) return false;
  const int result = inflate(&stream, Z_FINISH);
  // For a stream that did not end, the expected size is used, so the size warning below appears
  // only for streams that ended with the wrong length.
  const uint64 produced = result == Z_STREAM_END ? stream.total_out : uint64(outSize);
  const int endResult = inflateEnd(&stream);
  LogInflateError(result);
  // Only a stream that ended, exactly filling the output, is a success: a stream that asks
  // for a dictionary or stops early has left the output partly unwritten.
  if (result == Z_STREAM_END && produced != uint64(outSize)) {
    KEEL_LOG(CompressionLog, kLogLevelWarning,
             u"Uncompressed %llu bytes where %d were expected.",
             static_cast<unsigned long long>(produced), outSize);
    return false;
  }
  return result == Z_STREAM_END && endResult == Z_OK;
}

// The main configuration file may turn the setting off ("FailOnUncompressError" in section
// "Compression"); it is read once, at the first failure.
void ReadFailOnUncompressError() {
  // The static initializer runs once, even with several threads failing together. Later changes to
  // the configuration have no effect.
  static const bool once = [] {
    bool value = true;
    // Without a store, or without the entry in the main file, the setting keeps its present value.
    if (GlobalConfigStore != nullptr &&
        GlobalConfigStore->GetBool(u"Compression", u"FailOnUncompressError", &value,
                                   GlobalIniFileNames[0])) {
      failOnUncompressError = value;
    }
    return true;
  }();
  (void)once;
}

// Logs the failure and gives the result the caller should return. With the setting off this is
// true, so the caller sees success although the output may be incomplete.
bool UncompressFailed(const NameValue& format, int32 outSize, const void* in, int32 inSize) {
  ReadFailOnUncompressError();
  const WideString name = format.ToString();
  KEEL_LOG(CompressionLog, kLogLevelError,
           u"Failed to uncompress %d bytes at %p into %d bytes (format %s).", inSize, in, outSize,
           name.Chars());
  return !failOnUncompressError;
}

// Remembers the module found for each format name. The lock guards the map, and nothing takes an
// entry out again, so a module has to stay alive once it has been found.
struct FormatRegistry {
  Lock lock;
  HashMap<NameValue, CompressionFormatModule*> modules;
};

FormatRegistry& Registry() {
  // Built at first use, so calls made during static initialization of other code find it ready.
  static FormatRegistry registry;
  return registry;
}

}  // namespace

NameValue ZlibFormatName() { return NameValue::FromPredefined(257); }
NameValue GzipFormatName() { return NameValue::FromPredefined(258); }
NameValue Lz4FormatName() { return NameValue::FromPredefined(259); }
// The number has to be 0 as well: the same id with another number is a different name.
bool IsZlibFormat(const NameValue& f) { return f.number == 0 && NameValue::IsPredefined(f.id, 257); }
bool IsGzipFormat(const NameValue& f) { return f.number == 0 && NameValue::IsPredefined(f.id, 258); }
bool IsLz4Format(const NameValue& f) { return f.number == 0 && NameValue::IsPredefined(f.id, 259); }

CompressionStatistics& GetCompressionStatistics() {
  static CompressionStatistics statistics;
  return statistics;
}

// compressedSize goes in as the capacity of out and comes back as the bytes written. Only a true
// result makes it meaningful, since the formats treat it differently on failure.
bool CompressBuffer(const NameValue& format, void* out, int32& compressedSize, const void* in,
                    int32 inSize, uint32 /*flags*/, int32 compressionData) {
  if (inSize < 0 || compressedSize < 0) return false;
  in = OrDummy(in);
  const uint64 start = ReadPerformanceCounter();
  bool ok = false;
  // The usual window can use zlib's one-call function. Any other window size needs the stream
  // interface below, since compress2 has no parameter for it.
  if (IsZlibFormat(format) && (compressionData == 0 || compressionData == 15)) {
    // compress2 wants its own length type. Copying back only on success leaves the caller's
    // capacity as it was after a failure.
    uLongf size = static_cast<uLongf>(compressedSize);
    ok = compress2(static_cast<Bytef*>(out), &size, static_cast<const Bytef*>(in),
                   static_cast<uLong>(inSize), Z_DEFAULT_COMPRESSION) == Z_OK;
    if (ok) compressedSize = static_cast<int32>(size);
  } else if (IsZlibFormat(format) || IsGzipFormat(format)) {
    const bool gzip = IsGzipFormat(format);
    z_stream stream;
    PrepareStream(stream);
    const int windowBits = gzip ? kGzipWindowBits : compressionData;
    if (KEEL_ENSURE(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits,
                                 kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK)) {
      stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
      stream.avail_in = static_cast<uInt>(inSize);
      stream.next_out = static_cast<Bytef*>(out);
      stream.avail_out = static_cast<uInt>(compressedSize);
      // Z_OK after Z_FINISH means the output filled up first. For gzip the loop then calls again
      // with no room left, gets Z_BUF_ERROR and ends, so it cannot spin.
      int result = deflate(&stream, Z_FINISH);
      while (gzip && result == Z_OK) result = deflate(&stream, Z_FINISH);
      if (gzip) {
        deflateEnd(&stream);
        // inflateEnd's counterpart releases only the internal state, so total_out can still be
        // read. For gzip it is stored even when the stream did not finish.
        compressedSize = static_cast<int32>(stream.total_out);
        ok = result == Z_STREAM_END;
      } else if (result != Z_STREAM_END) {
        // Too small an output: a caller's sizing fault, reported but not fatal.
        KEEL_ENSURE(result == Z_STREAM_END);
        deflateEnd(&stream);
      } else {
        compressedSize = static_cast<int32>(stream.total_out);
        ok = KEEL_ENSURE(deflateEnd(&stream) == Z_OK);
      }
    }
  } else if (IsLz4Format(format)) {
    const int result = LZ4_compress_HC(static_cast<const char*>(in), static_cast<char*>(out),
                                       inSize, compressedSize, LZ4HC_CLEVEL_MAX);
    compressedSize = result;
    // LZ4 returns 0 when the result does not fit, so a failure also sets compressedSize to 0.
    ok = result > 0;
  } else if (CompressionFormatModule* module = FindCompressionFormat(format, true)) {
    ok = module->Compress(out, compressedSize, in, inSize, compressionData);
  }
  CompressionStatistics& statistics = GetCompressionStatistics();
  // Time is counted for failed attempts too, the byte totals only for successes. The counters are
  // independent, so relaxed order is enough.
  statistics.compressTicks.fetch_add(ReadPerformanceCounter() - start, std::memory_order_relaxed);
  if (ok) {
    statistics.uncompressedBytes.fetch_add(uint64(inSize), std::memory_order_relaxed);
    statistics.compressedBytes.fetch_add(uint64(compressedSize), std::memory_order_relaxed);
  }
  return ok;
}

bool UncompressZlib(void* out, int32 outSize, const void* in, int32 inSize, int32 windowBits) {
  return Inflate(out, outSize, in, inSize, ZlibWindowBits(windowBits));
}

bool UncompressGzip(void* out, int32 outSize, const void* in, int32 inSize) {
  return Inflate(out, outSize, in, inSize, kGzipWindowBits);
}

// Tries the built-in formats first and then a module. Every failure ends in UncompressFailed, so
// the result also depends on failOnUncompressError.
bool UncompressBuffer(const NameValue& format, void* out, int32 outSize, const void* in,
                      int32 inSize, uint32 /*flags*/, int32 compressionData) {
  bool ok = false;
  if (IsZlibFormat(format)) {
    ok = UncompressZlib(out, outSize, in, inSize, compressionData);
  } else if (IsGzipFormat(format)) {
    ok = UncompressGzip(out, outSize, in, inSize);
  } else if (IsLz4Format(format)) {
    // The whole output must be produced: a shorter result leaves bytes the caller would read
    // unwritten.
    ok = inSize >= 0 && outSize >= 0 &&
         LZ4_decompress_safe(static_cast<const char*>(OrDummy(in)),
                             static_cast<char*>(OrDummy(out)), inSize, outSize) == outSize;
  } else if (CompressionFormatModule* module = FindCompressionFormat(format, true)) {
    int32 size = outSize;
    ok = module->Uncompress(out, size, in, inSize, compressionData);
  }
  if (ok) return true;
  return UncompressFailed(format, outSize, in, inSize);
}

// Feeds inflate one view at a time, so the compressed bytes need not be contiguous. Failures are
// returned directly, without UncompressFailed; UncompressFromView adds that step.
bool UncompressZlibFromView(void* out, int32 outSize, ByteViewSource& source, int64 offset,
                            int32 compressedSize, int32 windowBits) {
  if (outSize < 0 || compressedSize < 0) return false;
  z_stream stream;
  PrepareStream(stream);
  if (inflateInit2(&stream, ZlibWindowBits(windowBits)) != Z_OK) return false;
  stream.next_out = static_cast<Bytef*>(OrDummy(out));
  stream.avail_out = static_cast<uInt>(outSize);
  int64 consumed = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    // A new view is fetched only when the last one is used up. Otherwise next_in would be moved
    // while input was still waiting.
    if (stream.avail_in == 0) {
      if (consumed >= compressedSize) {
        result = Z_BUF_ERROR;  // the input ended before the stream did
        break;
      }
      int64 length = 0;
      // Asks for all that remains but accepts less. If 100 bytes are wanted and 60 come, the next
      // request is for 40 at offset + 60.
      const uint8* view = source.GetView(&length, offset + consumed, compressedSize - consumed);
      // A source that hands out nothing would never let the stream advance.
      if (view == nullptr || length <= 0) {
        result = Z_BUF_ERROR;
        break;
      }
      consumed += length;
      // More than was asked for would feed bytes that lie behind this stream into it.
      KEEL_CHECKF(consumed <= compressedSize, "the source gave %lld bytes of %d",
                  static_cast<long long>(consumed), compressedSize);
      stream.next_in = const_cast<Bytef*>(view);
      stream.avail_in = static_cast<uInt>(length);
    }
    // A full output ends the loop as well: inflate can make no progress and returns Z_BUF_ERROR.
    result = inflate(&stream, Z_SYNC_FLUSH);
  }
  const uint64 produced = stream.total_out;
  const int endResult = inflateEnd(&stream);
  LogInflateError(result);
  return result == Z_STREAM_END && endResult == Z_OK && produced == uint64(outSize);
}

// Picks the cheapest way the source allows: directly from one view that covers everything,
// piecewise for zlib, and otherwise through a temporary contiguous copy.
bool UncompressFromView(const NameValue& format, void* out, int32 outSize, ByteViewSource& source,
                        int64 offset, int32 compressedSize, uint32 flags, int32 compressionData) {
  if (compressedSize < 0) return UncompressFailed(format, outSize, nullptr, compressedSize);
  int64 length = 0;
  const uint8* view = source.GetView(&length, offset, compressedSize);
  if (view != nullptr && length >= compressedSize) {
    return UncompressBuffer(format, out, outSize, view, compressedSize, flags, compressionData);
  }
  if (IsZlibFormat(format)) {
    if (UncompressZlibFromView(out, outSize, source, offset, compressedSize, compressionData)) {
      return true;
    }
    // There is no single input address to report here, so null is logged in its place.
    return UncompressFailed(format, outSize, nullptr, compressedSize);
  }
  void* copy = MemoryAlloc(uint64(compressedSize), 0);
  source.CopyTo(copy, offset, compressedSize);
  // UncompressBuffer has already logged a failure and applied the setting, so its result is
  // returned unchanged.
  const bool ok = UncompressBuffer(format, out, outSize, copy, compressedSize, flags, compressionData);
  MemoryFree(copy);
  return ok;
}

// Gives the output size to reserve before compressing. 0 stands for an input that cannot be
// handled, such as a negative size.
int32 CompressionBound(const NameValue& format, int32 inSize, uint32 /*flags*/,
                       int32 compressionData) {
  if (inSize < 0) return 0;
  if (IsZlibFormat(format) && (compressionData == 0 || compressionData == 15)) {
    return static_cast<int32>(compressBound(static_cast<uLong>(inSize)));
  }
  if (IsZlibFormat(format)) {
    // A worst case for the other window sizes: 1000 bytes give 1000 + 16 + 125 + 11 = 1152.
    return inSize + ((inSize + 63) >> 6) + ((inSize + 7) >> 3) + 11;
  }
  if (IsGzipFormat(format)) {
    // The stream compresses nothing. deflateBound needs one set up with the same parameters as the
    // real run to give a bound for them.
    z_stream stream;
    PrepareStream(stream);
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      return 0;
    }
    const uLong bound = deflateBound(&stream, static_cast<uLong>(inSize));
    deflateEnd(&stream);
    return static_cast<int32>(bound + 12);
  }
  // One byte for each 255 of input plus 16: 1000 bytes give 1000 + 3 + 16 = 1019. Inputs above
  // LZ4's limit give 0.
  if (IsLz4Format(format)) return inSize > kLz4MaxInput ? 0 : inSize + inSize / 255 + 16;
  if (CompressionFormatModule* module = FindCompressionFormat(format, true)) {
    return module->GetCompressedBound(inSize, compressionData);
  }
  return inSize;
}

// Looks in the remembered modules first and then asks the registered ones for their names. Only
// hits are remembered, so a module registered after a miss is found by a later call, and each miss
// searches and logs again.
CompressionFormatModule* FindCompressionFormat(const NameValue& format, bool errorIfMissing) {
  FormatRegistry& registry = Registry();
  // Held until the function returns, so it also covers the calls into the modules for their names.
  ScopedLock hold(registry.lock);
  if (CompressionFormatModule** found = registry.modules.Find(format)) return *found;

  ExtensionRegistry& extensions = ExtensionRegistry::Get();
  const NameValue feature = NameValue::FromNarrowText(kCompressionFormatFeature, NameMode::kAdd);
  GrowableArray<void*> candidates;
  extensions.Snapshot(feature, &candidates);
  const int32 size = candidates.Count();
  for (int32 i = 0; i < candidates.Count(); ++i) {
    CompressionFormatModule* module = static_cast<CompressionFormatModule*>(candidates[i]);
    if (module == nullptr) continue;
    // Gives the module somewhere to build its name. The returned pointer may refer to it, so it is
    // used only within this pass.
    NameValue scratch;
    const NameValue* name = module->GetFormatName(&scratch);
    if (name != nullptr && name->id == format.id && name->number == format.number) {
      registry.modules.Add(format, module);
      return module;
    }
  }
  KEEL_ENSURE(size == candidates.Count());
  const WideString text = format.ToString();
  // A caller that needs the format gets an error; one that merely asks whether it exists gets an
  // ordinary message.
  if (errorIfMissing) {
    KEEL_LOG(CompressionLog, kLogLevelError, u"No compression format module for %s.", text.Chars());
  } else {
    KEEL_LOG(CompressionLog, kLogLevelDisplay, u"No compression format module for %s.",
             text.Chars());
  }
  return nullptr;
}

bool IsCompressionFormatValid(const NameValue& format) {
  if (IsZlibFormat(format) || IsGzipFormat(format)) return true;
  return FindCompressionFormat(format, false) != nullptr;
}

int32 CompressionFormatVersion(const NameValue& format) {
  if (IsZlibFormat(format) || IsGzipFormat(format)) return kZlibVersionNumber;
  CompressionFormatModule* module = FindCompressionFormat(format, false);
  // A format without a module has version 0.
  return module != nullptr ? module->GetVersion() : 0;
}

// Builds name, version and a settings text into one string. For zlib the version 0x1250 is printed
// in decimal, so the name is followed by "_4688_" and the zlib text. An unknown format ends after
// "_0_".
WideString* CompressionFormatKeyText(WideString* out, const NameValue& format) {
  int32 version = kZlibVersionNumber;
  CompressionFormatModule* module = nullptr;
  if (!IsZlibFormat(format) && !IsGzipFormat(format)) {
    module = FindCompressionFormat(format, true);
    version = module != nullptr ? module->GetVersion() : 0;
  }
  const WideString name = format.ToString();
  *out = WideString();
  out->AppendFormatted(u"%s_%d_", name.Chars(), version);
  if (IsZlibFormat(format)) {
    out->AppendFormatted(u"%s", u"zlib-deflate-level-default-mem-9");
  } else if (IsGzipFormat(format)) {
    out->AppendFormatted(u"%s", u"gzip-deflate-level-default-mem-9");
  } else if (module != nullptr) {
    WideString moduleText;
    module->GetKeyText(&moduleText);
    out->AppendUnits(moduleText.Chars(), moduleText.Len());
  }
  return out;
}

NameValue* CompressionFormatFromLegacyFlags(NameValue* out, uint32 flags) {
  // The four bits are compared as one value, not tested singly: 0x11 gives 1 and so zlib, while 3
  // matches no case and gives the empty name.
  switch (flags & 0xF) {
    case 1: *out = ZlibFormatName(); break;
    case 2: *out = GzipFormatName(); break;
    case 4: *out = NameValue::FromText(u"Custom", NameMode::kAdd); break;
    default: *out = NameValue(); break;
  }
  return out;
}

}  // namespace keel

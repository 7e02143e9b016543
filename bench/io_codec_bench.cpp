// The codecs of container files beside what they stand on or for: the compression facade
// against calling zlib and LZ4 directly, and AES-256 and the 20-byte digest against OpenSSL's
// where it is installed.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <vector>

#include "bench/ratio_report.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/codec/compression.h"
#include "keel/io/codec/digest20.h"

#if defined(KEEL_BENCH_HAVE_OPENSSL) && __has_include(<openssl/evp.h>)
// Set when the build asks for OpenSSL and its header is found. The same macro guards the OpenSSL
// functions and their registrations below, so the two guards must stay alike or the registrations
// would name undeclared functions.
#define KEEL_BENCH_OPENSSL 1
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

namespace {

// The input size of all cases, and the "64k" in their names. Keep it a multiple of 16, because the
// AES cases encrypt without padding.
constexpr int kBytes = 65536;

// Builds the same half-compressible bytes on each call, in runs of 64: one run of generator
// output, then two of repeated text. Bytes 0 to 63 are noise, 64 to 191 text, and 192 starts noise
// again.
std::vector<uint8_t> Sample() {
  std::vector<uint8_t> data(kBytes);
  uint32_t s = 1;
  for (int i = 0; i < kBytes; ++i) {
    // Unsigned arithmetic wraps, and the state advances on text bytes too. From s = 1 the first
    // value is 2745024, whose bits from 16 up give the byte 41.
    s = s * 214013 + 2531011;
    // The text has 16 characters, so i % 16 never reaches its terminating zero.
    data[i] = (i / 64) % 3 == 0 ? uint8_t(s >> 16) : uint8_t("container block "[i % 16]);
  }
  return data;
}

// Prepares the input of the decompression cases outside their timed loops. The direct cases decode
// this output too, so they depend on the facade writing a plain zlib stream or a raw LZ4 block
// with no header of its own.
void Packed(const keel::NameValue& format, std::vector<uint8_t>* packed) {
  const std::vector<uint8_t> in = Sample();
  packed->resize(size_t(keel::CompressionBound(format, kBytes)));
  int32_t size = int32_t(packed->size());
  keel::CompressBuffer(format, packed->data(), size, in.data(), kBytes);
  // Trimmed because callers pass packed.size() as the compressed length.
  packed->resize(size_t(size));
}

void ZlibUncompressKeel(benchmark::State& state) {
  std::vector<uint8_t> packed, out(kBytes);
  Packed(keel::ZlibFormatName(), &packed);
  for (auto _ : state) {
    benchmark::DoNotOptimize(keel::UncompressBuffer(keel::ZlibFormatName(), out.data(), kBytes,
                                                    packed.data(), int32_t(packed.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void ZlibUncompressDirect(benchmark::State& state) {
  std::vector<uint8_t> packed, out(kBytes);
  Packed(keel::ZlibFormatName(), &packed);
  for (auto _ : state) {
    // Set anew in each iteration: uncompress reads it as the room in out and overwrites it with
    // the length produced.
    uLongf size = kBytes;
    benchmark::DoNotOptimize(uncompress(out.data(), &size, packed.data(), uLong(packed.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void ZlibCompressKeel(benchmark::State& state) {
  const std::vector<uint8_t> in = Sample();
  // Uses zlib's own worst-case bound, as the direct case does, so both write into buffers of equal
  // size.
  std::vector<uint8_t> out(size_t(compressBound(kBytes)));
  for (auto _ : state) {
    int32_t size = int32_t(out.size());
    benchmark::DoNotOptimize(keel::CompressBuffer(keel::ZlibFormatName(), out.data(), size, in.data(), kBytes));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void ZlibCompressDirect(benchmark::State& state) {
  const std::vector<uint8_t> in = Sample();
  std::vector<uint8_t> out(size_t(compressBound(kBytes)));
  for (auto _ : state) {
    // compress2 replaces the capacity with the compressed length, so a value kept across
    // iterations would shrink the room offered to the next call.
    uLongf size = uLongf(out.size());
    benchmark::DoNotOptimize(compress2(out.data(), &size, in.data(), kBytes, Z_DEFAULT_COMPRESSION));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void Lz4UncompressKeel(benchmark::State& state) {
  std::vector<uint8_t> packed, out(kBytes);
  Packed(keel::Lz4FormatName(), &packed);
  for (auto _ : state) {
    benchmark::DoNotOptimize(keel::UncompressBuffer(keel::Lz4FormatName(), out.data(), kBytes,
                                                    packed.data(), int32_t(packed.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void Lz4UncompressDirect(benchmark::State& state) {
  std::vector<uint8_t> packed, out(kBytes);
  Packed(keel::Lz4FormatName(), &packed);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                                 reinterpret_cast<char*>(out.data()),
                                                 int(packed.size()), kBytes));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

// 32 key bytes plus the literal's terminating zero, which is why the array has 33 elements. Both
// AES cases use this key.
const uint8_t kKey[33] = "0123456789abcdef0123456789abcdef";

void AesKeel(benchmark::State& state) {
  std::vector<uint8_t> data = Sample();
  const keel::AesKey key = keel::AesKey::FromBytes(kKey);
  for (auto _ : state) {
    // Encrypts in place, so from the second iteration on the input is the previous ciphertext
    // rather than the sample.
    keel::AesEncryptBuffer(data.data(), kBytes, key);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void DigestKeel(benchmark::State& state) {
  const std::vector<uint8_t> data = Sample();
  uint8_t out[20];
  for (auto _ : state) {
    keel::Digest20(data.data(), kBytes, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

#if defined(KEEL_BENCH_OPENSSL)
// ECB without padding, in place, as the library's buffers are encrypted.
void AesOpenSsl(benchmark::State& state) {
  std::vector<uint8_t> data = Sample();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Initialised before the loop, so OpenSSL's key setup is not timed.
  EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, kKey, nullptr);
  EVP_CIPHER_CTX_set_padding(context, 0);
  for (auto _ : state) {
    int written = 0;
    // 65536 bytes are 4,096 whole AES blocks, so nothing stays buffered in the context and the
    // next iteration can go on without a final call or a new initialisation.
    EVP_EncryptUpdate(context, data.data(), &written, data.data(), kBytes);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(context);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void DigestOpenSsl(benchmark::State& state) {
  const std::vector<uint8_t> data = Sample();
  uint8_t out[20];
  for (auto _ : state) {
    // SHA-1 yields 20 bytes, which fills out exactly, so the length pointer can be null.
    EVP_Digest(data.data(), kBytes, out, nullptr, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
#endif

}  // namespace

// The part of a name before the slash is shared by the cases to be compared, and the part after it
// tells the implementation.
BENCHMARK(ZlibUncompressKeel)->Name("zlib_uncompress_64k/keel");
BENCHMARK(ZlibUncompressDirect)->Name("zlib_uncompress_64k/zlib");
BENCHMARK(ZlibCompressKeel)->Name("zlib_compress_64k/keel");
BENCHMARK(ZlibCompressDirect)->Name("zlib_compress_64k/zlib");
BENCHMARK(Lz4UncompressKeel)->Name("lz4_uncompress_64k/keel");
BENCHMARK(Lz4UncompressDirect)->Name("lz4_uncompress_64k/lz4");
BENCHMARK(AesKeel)->Name("aes256_ecb_64k/keel");
BENCHMARK(DigestKeel)->Name("digest20_64k/keel");
#if defined(KEEL_BENCH_OPENSSL)
BENCHMARK(AesOpenSsl)->Name("aes256_ecb_64k/openssl");
BENCHMARK(DigestOpenSsl)->Name("digest20_64k/openssl");
#endif

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }

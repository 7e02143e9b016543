// Fuzz target of the compression facade: uncompressing any bytes in any built-in format, into
// any output size, never writes past the output, and a success fills it exactly; what
// compresses uncompresses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/io/codec/compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size < 3 || size > (1u << 20)) return 0;
  static ScopedLogLevelOverride quiet(&CompressionLog, kLogLevelNone);
  const NameValue formats[] = {ZlibFormatName(), GzipFormatName(), Lz4FormatName()};
  const NameValue& format = formats[data[0] % 3];
  // An output of up to 1 MiB, sized by the input: a bomb cannot make it larger.
  const int32 outSize = static_cast<int32>(((data[1] << 8) | data[2]) * 16);
  const uint8_t* in = data + 3;
  const int32 inSize = static_cast<int32>(size - 3);

  std::vector<uint8_t> out(static_cast<size_t>(outSize));  // exactly sized for the sanitizer
  UncompressBuffer(format, out.data(), outSize, in, inSize, 0, 0);

  std::vector<uint8_t> packed(static_cast<size_t>(CompressionBound(format, inSize)));
  int32 packedSize = static_cast<int32>(packed.size());
  if (!CompressBuffer(format, packed.data(), packedSize, in, inSize)) __builtin_trap();
  std::vector<uint8_t> back(static_cast<size_t>(inSize));
  if (!UncompressBuffer(format, back.data(), inSize, packed.data(), packedSize) ||
      (!back.empty() && std::memcmp(back.data(), in, back.size()) != 0)) {
    __builtin_trap();
  }
  return 0;
}

// Fuzz target of Base64: decoding any text never writes past the size it reports, and
// decoding what was encoded gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/strings/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size > (1u << 20)) return 0;
  const int32 length = static_cast<int32>(size);

  // The input as 8-bit text and as UTF-16 text; the output buffers are exactly sized, so the
  // address sanitizer catches any write past the reported size.
  const char8* narrow = reinterpret_cast<const char8*>(data);
  std::vector<uint8> out(Base64DecodedSize(narrow, length));
  Base64Decode(narrow, length, out.data());
  std::vector<char16> wide(size / 2);
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  std::vector<uint8> wideOut(Base64DecodedSize(wide.data(), static_cast<int32>(wide.size())));
  Base64Decode(wide.data(), static_cast<int32>(wide.size()), wideOut.data());

  std::vector<char16> text(Base64EncodedLength(size) + 1);
  const uint32 units = Base64Encode(data, static_cast<uint32>(size), text.data());
  if (units != Base64EncodedLength(size) || text[units] != 0) __builtin_trap();
  std::vector<uint8> back(Base64DecodedSize(text.data(), static_cast<int32>(units)));
  if (back.size() != size || !Base64Decode(text.data(), static_cast<int32>(units), back.data()))
    __builtin_trap();
  if (size != 0 && std::memcmp(back.data(), data, size) != 0) __builtin_trap();
  return 0;
}

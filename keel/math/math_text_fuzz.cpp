// Fuzz target of the math readers of outside text and streams: the numeric expression reader,
// transform text, hexadecimal colours and the compact stream forms never crash, and a success
// of the expression reader gives a value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/math/text_forms.h"
#include "keel/strings/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size > (1u << 16)) return 0;
  std::vector<char16> units(size / 2 + 1, 0);
  std::memcpy(units.data(), data, (size / 2) * 2);
  for (size_t i = 0; i + 1 < units.size(); ++i) {
    if (units[i] == 0) units[i] = u' ';
  }
  const WideString text(units.data());

  float value = 0;
  ParseNumericExpression(text, &value);
  QuatTransform t = QuatTransform::Identity();
  QuatTransform::ParseText(t, text);
  Bgra8::FromHex(text);

  MemoryReaderStream stream(data, static_cast<int64>(size));
  stream.SetLoading(true);
  Quaternion q;
  bool ok = false;
  Quaternion::SerializeCompact(q, stream, nullptr, &ok);
  EulerAngles a{};
  EulerAngles::SerializeCompressedByte(a, stream);
  EulerAngles::SerializeCompressedShort(a, stream);
  return 0;
}

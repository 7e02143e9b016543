// Fuzz target of the serial loads: strings, names, byte arrays and structured arrays read from
// any bytes through a memory reader, with and without byte swapping and size limits. A failed
// load leaves its target as it was, nothing reads past the input, and what loads saves and
// loads again to the same value.
#include <cstddef>
#include <cstdint>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/name_value.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/strings/wide_string.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void QuietReporter(const CheckFailure&) {}

// Saves value on a fresh writer with the reader's flags and loads it back into a copy.
template <typename T>
T RoundTrip(const SerialStream& flags, T& value) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetByteSwapping(flags.IsByteSwapping());
  writer << value;
  MemoryReaderStream reader(bytes);
  reader.SetByteSwapping(flags.IsByteSwapping());
  T loaded{};
  reader << loaded;
  Require(!reader.HasError() && reader.RemainingBytes() == 0);
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SystemLog.level = 0;  // hostile lengths are expected here, not news
    SetCheckReporter(QuietReporter);  // the size limit of byte arrays is a non-fatal check
    return true;
  }();
  (void)quiet;
  if (size < 1 || size > (1u << 20)) return 0;

  MemoryReaderStream reader(data + 1, static_cast<int64>(size - 1));
  reader.SetByteSwapping((data[0] & 1) != 0);
  reader.SetFlag(kSerialSizeLimits, (data[0] & 2) != 0);
  reader.SetMaxSerializeSize((data[0] & 4) != 0 ? 64 : 0);

  while (!reader.HasError() && reader.RemainingBytes() > 0) {
    uint8 op = 0;
    reader << op;
    switch (op % 4) {
      case 0: {
        WideString text(u"before");
        reader << text;
        if (reader.HasError()) {
          Require(WideString::Equals(text, WideString(u"before"), false));
          break;
        }
        Require(text.Count() != 1 && (text.Count() == 0 || text.Chars()[text.Len()] == 0));
        Require(WideString::Equals(RoundTrip(reader, text), text, false));
        break;
      }
      case 1: {
        NameValue name = NameValue::FromText(u"Before");
        const NameValue before = name;
        reader << name;
        if (reader.HasError()) {
          Require(name == before);
          break;
        }
        Require(RoundTrip(reader, name) == name);
        break;
      }
      case 2: {
        GrowableArray<uint8> bytes;
        bytes.Add(0xA5);
        reader << bytes;
        if (reader.HasError()) {
          Require(bytes.Count() == 1 && bytes[0] == 0xA5);
          break;
        }
        Require(bytes.Count() < static_cast<int32>(size));
        break;
      }
      default: {
        StructuredSerialStream structured(reader);
        int32 count = 0;
        SerialArray array = structured.Root().EnterArray(count);
        Require(count >= 0 && count < static_cast<int32>(size));
        for (int32 i = 0; i < array.Count() && !reader.HasError(); ++i) {
          WideString element;
          array.EnterElement() << element;
        }
        break;
      }
    }
  }
  Require(reader.Tell() <= static_cast<int64>(size - 1));
  return 0;
}

// Fuzz target of the container serial forms: any bytes, in either byte order, with the size
// limits on or off, load as each binary and structured form here without a fault or an
// allocation larger than the input allows; what loads saves, loads back equal, and saves again
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keel/config/state_file_entries.h"
#include "keel/containers/values/container_serial_forms.h"
#include "keel/containers/values/dynamic_value.h"
#include "keel/containers/values/text_catalog_forms.h"
#include "keel/strings/memory_stream.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Flags {
  bool swapped;
  bool limits;
  bool textFormat;
};

void Configure(SerialStream& stream, Flags flags) {
  stream.SetByteSwapping(flags.swapped);
  stream.SetFlag(kSerialSizeLimits, flags.limits);
  stream.SetFlag(kSerialTextFormat, flags.textFormat);
}

template <typename T, typename Serialize>
bool Load(T& object, const uint8* data, int64 size, Flags flags, Serialize serialize) {
  MemoryReaderStream reader(data, size);
  Configure(reader, flags);
  serialize(reader, object);
  return !reader.HasError();
}

template <typename T, typename Serialize>
GrowableArray<uint8> Save(T& object, Flags flags, Serialize serialize) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  Configure(writer, flags);
  serialize(writer, object);
  Require(!writer.HasError());
  return bytes;
}

bool SameBytes(const GrowableArray<uint8>& a, const GrowableArray<uint8>& b) {
  return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), size_t(a.Count())) == 0);
}

// Input may hold what a writer never makes (a key twice, say), so the saved form need not
// equal the input; it must be a fixed point, and the object loaded from it equal the first.
template <typename T, typename Serialize, typename Equal>
void Check(const uint8* data, int64 size, Flags flags, Serialize serialize, Equal equal) {
  T first{};
  if (!Load(first, data, size, flags, serialize)) return;
  const GrowableArray<uint8> saved = Save(first, flags, serialize);
  T second{};
  Require(Load(second, saved.Data(), saved.Count(), flags, serialize));
  Require(equal(first, second));
  const GrowableArray<uint8> again = Save(second, flags, serialize);
  Require(SameBytes(saved, again));
}

template <typename T, typename Serialize>
void CheckBytes(const uint8* data, int64 size, Flags flags, Serialize serialize) {
  Check<T>(data, size, flags, serialize, [](const T&, const T&) { return true; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8 mode = data[0];
  const Flags flags{(mode & 1) != 0, (mode & 2) != 0, (mode & 0x80) != 0};
  const uint8* body = data + 1;
  const int64 length = int64(size - 1);
  switch ((mode >> 2) & 0x0f) {
    case 0:
      CheckBytes<GrowableArray<WideString>>(body, length, flags, StringArraySerialize);
      break;
    case 1:
      CheckBytes<GrowableArray<StringInt32Pair>>(body, length, flags, SerializeStringInt32PairArray);
      break;
    case 2:
      CheckBytes<HashMap<NameValue, WideString>>(body, length, flags, SerializeNameKeyed);
      break;
    case 3:
      CheckBytes<HashMap<WideString, HashMap<NameValue, WideString>, WideStringExactRules>>(
          body, length, flags, [](SerialStream& s, auto& table) { SerializeSectionTable(s, table); });
      break;
    case 4:
      CheckBytes<GrowableArray<StateFileEntry>>(body, length, flags, SerializeStateFileEntries);
      break;
    case 5:
      Check<DynamicValueRef>(body, length, flags, DynamicValueSerialize, DynamicValuesEqual);
      break;
    case 6:
      Check<DynamicValueMap>(body, length, flags, DynamicValueMapSerialize, DynamicValueMap::Equals);
      break;
    case 7:
      CheckBytes<TextWithMetadataForm>(body, length, flags, TextWithMetadataFormSerialize);
      break;
    case 8:
      CheckBytes<TextGroupContextForm>(body, length, flags, TextGroupContextFormSerialize);
      break;
    case 9:
      CheckBytes<TextGroupForm>(body, length, flags, TextGroupFormSerialize);
      break;
    default:
      break;
  }
  return 0;
}

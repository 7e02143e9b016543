// Fuzz target of the state file's reading: any bytes, in either byte order, load without a
// fault or an allocation larger than the input allows, and what loads saves back to bytes that
// load and save to themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keel/config/state_file.h"
#include "keel/strings/memory_stream.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

GrowableArray<uint8> Save(StateFileRecord& record, bool swapped) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetByteSwapping(swapped);
  SerializeStateFileRecord(writer, record);
  Require(!writer.HasError());
  return bytes;
}

bool Load(const uint8* data, int64 size, bool swapped, StateFileRecord* out) {
  // The expected name is the loaded one's, so that only a failed stream gives false.
  StateFileRecord probe;
  LoadStateFileFromBytes(data, size, swapped, WideString(), &probe);
  return LoadStateFileFromBytes(data, size, swapped, probe.headerName, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool swapped = (data[0] & 1) != 0;
  StateFileRecord first;
  if (!Load(data + 1, int64(size - 1), swapped, &first)) return 0;
  const GrowableArray<uint8> saved = Save(first, swapped);
  StateFileRecord second;
  Require(Load(saved.Data(), saved.Count(), swapped, &second));
  const GrowableArray<uint8> again = Save(second, swapped);
  Require(again.Count() == saved.Count() &&
          (saved.Count() == 0 || std::memcmp(again.Data(), saved.Data(), size_t(saved.Count())) == 0));
  return 0;
}

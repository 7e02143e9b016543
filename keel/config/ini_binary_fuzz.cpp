// Fuzz target of the binary forms of the configuration: any bytes, in either byte order, load
// as an ini document or as the store's binary cache without a fault or an allocation larger
// than the input allows, and what loads saves back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keel/config/ini_binary.h"
#include "keel/config/ini_store.h"
#include "keel/strings/memory_stream.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A loaded store must never write: its file names come from the input.
void KeepOffDisk(IniStore& store) { store.DisableFileOperations(); }
void KeepOffDisk(IniDocument&) {}

// Loads what serialize reads from the bytes into a fresh object; false on a failed stream.
template <typename T, typename Serialize>
bool Load(T& object, const uint8* data, int64 size, bool swapped, Serialize serialize) {
  KeepOffDisk(object);
  MemoryReaderStream reader(data, size);
  reader.SetByteSwapping(swapped);
  serialize(reader, object);
  KeepOffDisk(object);
  return !reader.HasError();
}

template <typename T, typename Serialize>
GrowableArray<uint8> Save(T& object, bool swapped, Serialize serialize) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetByteSwapping(swapped);
  serialize(writer, object);
  Require(!writer.HasError());
  return bytes;
}

// Input that loads may hold what the writer never makes (a key twice, say), so the saved form
// need not equal the input; it must be a fixed point: loading it and saving again gives it back.
template <typename T, typename Serialize>
void Check(const uint8* data, int64 size, bool swapped, Serialize serialize) {
  T first;
  if (!Load(first, data, size, swapped, serialize)) return;
  const GrowableArray<uint8> saved = Save(first, swapped, serialize);
  T second;
  Require(Load(second, saved.Data(), saved.Count(), swapped, serialize));
  const GrowableArray<uint8> again = Save(second, swapped, serialize);
  Require(again.Count() == saved.Count() &&
          (saved.Count() == 0 || std::memcmp(again.Data(), saved.Data(), size_t(saved.Count())) == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool swapped = (data[0] & 1) != 0;
  const uint8* body = data + 1;
  const int64 length = int64(size - 1);
  if ((data[0] & 2) != 0) {
    Check<IniStore>(body, length, swapped, [](SerialStream& stream, IniStore& store) { store.SerializeBinaryCache(stream); });
  } else {
    Check<IniDocument>(body, length, swapped, [](SerialStream& stream, IniDocument& document) { SerializeIniDocument(stream, document); });
  }
  return 0;
}

// Fuzz target of the localization table reader: any bytes, plain or byte-swapped (the first
// byte chooses). Nothing reads past the input or allocates beyond what it can hold, and a table
// read whole writes and reads back to the same entries.
#include <cstddef>
#include <cstdint>

#include "keel/base/log_channels.h"
#include "keel/strings/memory_stream.h"
#include "keel/text/localization/localization_resource_files.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameEntries(const LocalizationEntryTable& a, const LocalizationEntryTable& b) {
  if (a.Count() != b.Count()) return false;
  for (const auto& pair : a) {
    const LocalizationEntry* other = b.Find(pair.key);
    if (other == nullptr || other->sourceHash != pair.value.sourceHash ||
        !WideString::Equals(other->text, pair.value.text, false)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bad files are expected here, not news.
  LocalizationResourceLog.level = 0;
  SystemLog.level = 0;
  if (size == 0) return 0;
  const bool swap = (data[0] & 1) != 0;
  const PooledTextKey sourceFile(u"fuzz.ktexts");
  MemoryReaderStream reader(data + 1, static_cast<int64>(size - 1));
  reader.SetByteSwapping(swap);
  LocalizationEntryTable table;
  if (!ReadLocalizationTableFile(table, reader, sourceFile, 0)) return 0;

  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetByteSwapping(swap);
  Require(WriteLocalizationTableFile(table, writer));
  MemoryReaderStream again(bytes);
  again.SetByteSwapping(swap);
  LocalizationEntryTable reread;
  Require(ReadLocalizationTableFile(reread, again, sourceFile, 0));
  Require(!again.HasError());
  Require(SameEntries(table, reread));
  return 0;
}

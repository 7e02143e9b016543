// Fuzz target of text serialization: any bytes load as a text or fail the stream cleanly, and a
// text that loads saves to bytes that load again, settling after one round. The first three
// bytes choose the stream: its byte order, persistence and reference collection, its format
// version and the text serialization version it answers.
#include <cstddef>
#include <cstdint>

#include "keel/base/check.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/memory_stream.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/text_serialization.h"
#include "keel/text/values/localized_text.h"

namespace {

using namespace keel;

constexpr int32 kFormatVersions[] = {200, 300, 388, 421, kLatestTextFormatVersion};
constexpr int32 kTextVersions[] = {4, 20, 31, 38, kLatestTextSerializationVersion};

void Quiet(const CheckFailure&) {}

bool SaveText(LocalizedText text, bool swap, GrowableArray<uint8>& out) {
  MemoryWriterStream writer(out);
  writer.SetLoading(false);
  writer.SetPersistent(true);
  writer.SetByteSwapping(swap);
  writer.SetFormatVersion(kLatestTextFormatVersion);
  LocalizedText::Serialize(writer, text);
  return !writer.HasError();
}

bool LoadText(const uint8* data, size_t size, uint8 mode, int32 formatVersion, int32 textVersion,
              LocalizedText& out) {
  MemoryReaderStream reader(data, int64(size));
  reader.SetLoading(true);
  reader.SetByteSwapping((mode & 1) != 0);
  reader.SetPersistent((mode & 2) != 0);
  reader.SetFlag(kSerialCollectsTableReferences, (mode & 4) != 0);
  reader.SetFormatVersion(formatVersion);
  reader.SetVersion(TextSerializationVersionId(), textVersion);
  LocalizedText::Serialize(reader, out);
  return !reader.HasError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CultureManager* const manager = [] {
    SetCheckReporter(&Quiet);
    return CultureManager::Get();
  }();
  (void)manager;
  if (size < 3) return 0;
  const uint8 mode = data[0];
  const int32 formatVersion = kFormatVersions[data[1] % 5];
  const int32 textVersion = kTextVersions[data[2] % 5];
  LocalizedText loaded;
  if (!LoadText(data + 3, size - 3, mode, formatVersion, textVersion, loaded)) return 0;
  loaded.ToString();

  // Saved in the current form, the text loads again, and after one round its bytes settle: a
  // keyed text shares its display string with every text of its identity, and loading one
  // replaces that string's source, so the first round may still change what the next writes.
  const bool swap = (mode & 1) != 0;
  GrowableArray<uint8> saved[3];
  LocalizedText current = loaded;
  for (int round = 0; round < 3; ++round) {
    if (!SaveText(current, swap, saved[round])) {
      if (round == 0) return 0;  // nested deeper than a save allows
      __builtin_trap();
    }
    LocalizedText again;
    if (!LoadText(saved[round].Data(), size_t(saved[round].Count()), swap ? 3 : 2, kLatestTextFormatVersion,
                  kLatestTextSerializationVersion, again)) {
      __builtin_trap();
    }
    current = again;
  }
  if (saved[1].Count() != saved[2].Count()) __builtin_trap();
  for (int32 i = 0; i < saved[1].Count(); ++i) {
    if (saved[1][i] != saved[2][i]) __builtin_trap();
  }
  return 0;
}

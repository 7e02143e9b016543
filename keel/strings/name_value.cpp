#include "keel/base/name_value.h"

#include <atomic>
#include <cstring>
#include <new>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/text_conversion.h"
#include "keel/containers/key_rules.h"
#include "keel/memory/memory_front_end.h"
#include "keel/strings/internal/unit_search.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// An entry lives in a block of 4-byte slots and never moves: its header, then its units and a
// terminator. A handle is (block << 16) | slot, so handles grow in the order entries are made.
struct NameEntry {
  uint32 id;      // the handle of the first spelling of this name (without case)
  uint16 length;  // units, the terminator not counted
  uint16 unused;
  char16 units[1];
};

constexpr uint32 kSlotsPerBlock = 65536;
constexpr uint64 kBlockBytes = uint64{kSlotsPerBlock} * 4;
constexpr uint32 kMaxBlocks = 4096;  // a gibibyte of names
constexpr uint32 kNoHandle = 0xFFFFFFFFu;

uint32 EntrySlots(int32 length) {
  const uint64 bytes = offsetof(NameEntry, units) + (static_cast<uint64>(length) + 1) * 2;
  return static_cast<uint32>((bytes + 3) / 4);
}

struct PredefinedName {
  int32 index;
  const char16* text;
};

// Made in this order when the table is built, so their identifiers increase with the index.
constexpr PredefinedName kPredefinedNames[] = {
    {0, u"None"},  {2, u"Bool"},    {4, u"Int"},     {6, u"Float"}, {211, u"All"},
    {257, u"Zlib"}, {258, u"Gzip"}, {259, u"LZ4"}, {355, u"Warning"}, {356, u"Error"},
};
constexpr int32 kPredefinedLimit = 357;

class NameTable {
 public:
  NameTable() {
    GrowIndex(1024);
    for (uint32& id : predefined_) id = kNoHandle;
    for (const PredefinedName& name : kPredefinedNames) {
      uint32 entry = 0;
      const int32 length = static_cast<int32>(std::char_traits<char16>::length(name.text));
      predefined_[name.index] = FindOrAdd(name.text, length, NameMode::kAdd, &entry);
    }
    KEEL_CHECK_MSG(predefined_[0] == 0, "the empty name must be the first entry");
  }

  static NameTable& Get() {
    // Built on first use and never destroyed: names are read by exit-time code too.
    alignas(NameTable) static unsigned char storage[sizeof(NameTable)];
    static NameTable* table = ::new (storage) NameTable();
    return *table;
  }

  // The identifier of text[0, length), which holds no zero unit; *entry gets its spelling.
  // kFind answers kNoHandle when no spelling of the name is known.
  uint32 FindOrAdd(const char16* text, int32 length, NameMode mode, uint32* entry) {
    const uint32 hash = StringHashNoCase(length, text);
    ScopedLock hold(lock_);
    uint32 mask = indexCapacity_ - 1;
    uint32 at = hash & mask;
    uint32 sameNameId = kNoHandle;
    uint32 sameNameEntry = kNoHandle;
    for (; index_[at].handle != kNoHandle; at = (at + 1) & mask) {
      if (index_[at].hash != hash) continue;
      const NameEntry* candidate = EntryAt(index_[at].handle);
      if (candidate->length != length) continue;
      if (UnitsEqual(candidate->units, text, length, false)) {
        *entry = index_[at].handle;
        return candidate->id;
      }
      if (sameNameId == kNoHandle && UnitsEqual(candidate->units, text, length, true)) {
        sameNameId = candidate->id;
        sameNameEntry = index_[at].handle;
      }
    }
    if (mode == NameMode::kFind) {
      *entry = sameNameEntry;
      return sameNameId;
    }
    const uint32 handle = Allocate(EntrySlots(length));
    NameEntry* made = MutableEntryAt(handle);
    made->id = sameNameId != kNoHandle ? sameNameId : handle;
    made->length = static_cast<uint16>(length);
    made->unused = 0;
    std::memcpy(made->units, text, static_cast<uint64>(length) * 2);
    made->units[length] = 0;
    index_[at] = {hash, handle};
    if (++indexCount_ * 2 > indexCapacity_) GrowIndex(indexCapacity_ * 2);
    *entry = handle;
    return made->id;
  }

  // Entries are complete before their handle is handed out, and blocks are published with a
  // release store, so any thread may read an entry of a handle it was given.
  const NameEntry* EntryAt(uint32 handle) const {
    const uint32 block = handle >> 16;
    KEEL_CHECKF(block < kMaxBlocks, "name entry %u outside the table", handle);
    const uint8* base = blocks_[block].load(std::memory_order_acquire);
    KEEL_CHECKF(base != nullptr, "name entry %u outside the table", handle);
    return reinterpret_cast<const NameEntry*>(base + uint64{handle & 0xFFFF} * 4);
  }

  uint32 Predefined(int32 index) const {
    const uint32 id = index >= 0 && index < kPredefinedLimit ? predefined_[index] : kNoHandle;
    KEEL_CHECKF(id != kNoHandle, "no predefined name %d", index);
    return id;
  }

 private:
  struct IndexSlot {
    uint32 hash;
    uint32 handle;
  };

  NameEntry* MutableEntryAt(uint32 handle) { return const_cast<NameEntry*>(EntryAt(handle)); }

  // Called with the lock held.
  uint32 Allocate(uint32 slots) {
    if (blockCount_ == 0 || usedSlots_ + slots > kSlotsPerBlock) {
      KEEL_CHECK_MSG(blockCount_ < kMaxBlocks, "the name table is full");
      uint8* block = static_cast<uint8*>(MemoryAlloc(kBlockBytes, 8));
      KEEL_CHECK_MSG(block != nullptr, "no memory for the name table");
      blocks_[blockCount_].store(block, std::memory_order_release);
      ++blockCount_;
      usedSlots_ = 0;
    }
    const uint32 handle = ((blockCount_ - 1) << 16) | usedSlots_;
    usedSlots_ += slots;
    return handle;
  }

  void GrowIndex(uint32 capacity) {
    IndexSlot* grown = static_cast<IndexSlot*>(MemoryAlloc(uint64{capacity} * sizeof(IndexSlot)));
    KEEL_CHECK_MSG(grown != nullptr, "no memory for the name table");
    for (uint32 i = 0; i < capacity; ++i) grown[i] = {0, kNoHandle};
    for (uint32 i = 0; i < indexCapacity_; ++i) {
      if (index_[i].handle == kNoHandle) continue;
      uint32 at = index_[i].hash & (capacity - 1);
      while (grown[at].handle != kNoHandle) at = (at + 1) & (capacity - 1);
      grown[at] = index_[i];
    }
    MemoryFree(index_);
    index_ = grown;
    indexCapacity_ = capacity;
  }

  Lock lock_;
  IndexSlot* index_ = nullptr;
  uint32 indexCapacity_ = 0;
  uint32 indexCount_ = 0;
  uint32 blockCount_ = 0;
  uint32 usedSlots_ = 0;
  std::atomic<uint8*> blocks_[kMaxBlocks] = {};
  uint32 predefined_[kPredefinedLimit];
};

// Splits "_<digits>" off the end: at least one unit before the "_", no leading zero (except
// "0" itself), a value below 2^31 - 1. Returns the number (value + 1) and shortens *length.
int32 SplitNumber(const char16* text, int32* length) {
  int32 digits = 0;
  while (digits < *length && text[*length - 1 - digits] >= u'0' &&
         text[*length - 1 - digits] <= u'9') {
    ++digits;
  }
  const int32 underscore = *length - 1 - digits;
  if (digits == 0 || digits > 10 || underscore < 1 || text[underscore] != u'_') return 0;
  if (digits > 1 && text[underscore + 1] == u'0') return 0;
  int64 value = 0;
  for (int32 i = underscore + 1; i < *length; ++i) value = value * 10 + (text[i] - u'0');
  if (value >= 0x7FFFFFFF) return 0;
  *length = underscore;
  return static_cast<int32>(value + 1);
}

}  // namespace

uint32 NameIdHash(uint32 nameId) {
  // Identifiers are close together; the mix spreads them over the buckets.
  return MixHashPair(nameId, 0);
}

bool NameValue::TryFromUnits(const char16* text, int32 length, NameMode mode, NameValue* out) {
  KEEL_CHECK_MSG(length >= 0, "negative name length");
  NameValue name;
  int32 n = 0;
  while (text != nullptr && n < length && text[n] != 0) ++n;
  const int32 number = text != nullptr ? SplitNumber(text, &n) : 0;
  if (n >= kMaxTextUnits) return false;
  if (n > 0) {
    uint32 entry = 0;
    const uint32 id = NameTable::Get().FindOrAdd(text, n, mode, &entry);
    if (id != kNoHandle) {  // else kFind of an unknown name: the empty name
      name.id = id;
      name.entry = entry;
      name.number = number;
    }
  }
  *out = name;
  return true;
}

NameValue NameValue::FromUnits(const char16* text, int32 length, NameMode mode) {
  NameValue name;
  KEEL_CHECKF(TryFromUnits(text, length, mode, &name), "a name of %d units is too long", length);
  return name;
}

NameValue NameValue::FromText(const char16* text, NameMode mode) {
  if (text == nullptr) return NameValue();
  // Longer texts are refused by FromUnits; measuring stops just past the limit.
  int32 n = 0;
  while (n <= kMaxTextUnits + 11 && text[n] != 0) ++n;
  return FromUnits(text, n, mode);
}

NameValue NameValue::FromNarrowText(const char8* text, NameMode mode) {
  if (text == nullptr) return NameValue();
  // A number takes at most 11 units, so a longer text cannot give a name of allowed length.
  constexpr int32 kMaxUnits = kMaxTextUnits + 11;
  const uint64 length = std::strlen(text);
  KEEL_CHECKF(length <= uint64{kMaxUnits}, "a name of %llu units is too long",
              static_cast<unsigned long long>(length));
  char16 wide[kMaxUnits];
  const int32 n = static_cast<int32>(length);
  NarrowToWideCopy(wide, n, reinterpret_cast<const uint8*>(text), n, u'?');
  return FromUnits(wide, n, mode);
}

NameValue NameValue::FromString(const WideString& text, NameMode mode) {
  return FromUnits(text.Chars(), text.Len(), mode);
}

NameValue NameValue::FromPredefined(int32 predefinedIndex) {
  NameValue name;
  name.id = NameTable::Get().Predefined(predefinedIndex);
  name.entry = name.id;  // a predefined name is the first spelling of its name
  return name;
}

bool NameValue::IsPredefined(uint32 nameId, int32 predefinedIndex) {
  return NameTable::Get().Predefined(predefinedIndex) == nameId;
}

int32 NameValue::CompareOrder(const NameValue* a, const NameValue* b) {
  if (a->id != b->id) return a->id < b->id ? -1 : 1;
  if (a->number != b->number) return a->number < b->number ? -1 : 1;
  return 0;
}

const char16* NameValue::BaseText() const { return NameTable::Get().EntryAt(entry)->units; }

void NameValue::AppendString(WideString& out) const {
  const NameEntry* spelling = NameTable::Get().EntryAt(entry);
  out.AppendUnits(spelling->units, spelling->length);
  if (number != 0) {
    out.AppendChar(u'_');
    out.AppendInt(number - 1);
  }
}

WideString NameValue::ToString() const {
  WideString text;
  AppendString(text);
  return text;
}

}  // namespace keel

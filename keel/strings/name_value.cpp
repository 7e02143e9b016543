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
  // kFind answers kNoHandle when no spelling of the name is known. A name the table holds is
  // found without the lock, so that readers on many threads do not wait for each other.
  uint32 FindOrAdd(const char16* text, int32 length, NameMode mode, uint32* entry) {
    const uint32 hash = StringHashNoCase(length, text);
    Probe found = Find(index_.load(std::memory_order_acquire), hash, text, length);
    if (found.exactId != kNoHandle) {
      *entry = found.exactEntry;
      return found.exactId;
    }
    if (mode == NameMode::kFind) {
      *entry = found.sameNameEntry;
      return found.sameNameId;
    }
    ScopedLock hold(lock_);
    // Another thread may have added it since the probe above.
    Index* index = index_.load(std::memory_order_relaxed);
    found = Find(index, hash, text, length);
    if (found.exactId != kNoHandle) {
      *entry = found.exactEntry;
      return found.exactId;
    }
    const uint32 handle = Allocate(EntrySlots(length));
    NameEntry* made = MutableEntryAt(handle);
    made->id = found.sameNameId != kNoHandle ? found.sameNameId : handle;
    made->length = static_cast<uint16>(length);
    made->unused = 0;
    std::memcpy(made->units, text, static_cast<uint64>(length) * 2);
    made->units[length] = 0;
    // The entry is complete before its slot is published.
    index->slots[found.emptySlot].store(Pack(hash, handle), std::memory_order_release);
    if (++indexCount_ * 2 > index->capacity) GrowIndex(index->capacity * 2);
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

  // One 64-bit word per slot, hash above handle, so that a reader sees both of one name.
  static uint64 Pack(uint32 hash, uint32 handle) { return (uint64{hash} << 32) | handle; }
  static uint32 HandleOf(uint64 slot) { return static_cast<uint32>(slot); }
  static uint32 HashOf(uint64 slot) { return static_cast<uint32>(slot >> 32); }

  // Open addressing; a slot once filled never changes. A grown index replaces the published
  // one, and the old one stays allocated (readers may still probe it): at most as much again.
  struct Index {
    uint32 capacity;
    Index* previous;
    std::atomic<uint64> slots[1];
  };

  struct Probe {
    uint32 exactId = kNoHandle;
    uint32 exactEntry = kNoHandle;
    uint32 sameNameId = kNoHandle;
    uint32 sameNameEntry = kNoHandle;
    uint32 emptySlot = 0;
  };

  Probe Find(const Index* index, uint32 hash, const char16* text, int32 length) const {
    Probe probe;
    const uint32 mask = index->capacity - 1;
    uint32 at = hash & mask;
    for (;; at = (at + 1) & mask) {
      const uint64 slot = index->slots[at].load(std::memory_order_acquire);
      const uint32 handle = HandleOf(slot);
      if (handle == kNoHandle) break;
      if (HashOf(slot) != hash) continue;
      const NameEntry* candidate = EntryAt(handle);
      if (candidate->length != length) continue;
      if (UnitsEqual(candidate->units, text, length, false)) {
        probe.exactId = candidate->id;
        probe.exactEntry = handle;
        return probe;
      }
      if (probe.sameNameId == kNoHandle && UnitsEqual(candidate->units, text, length, true)) {
        probe.sameNameId = candidate->id;
        probe.sameNameEntry = handle;
      }
    }
    probe.emptySlot = at;
    return probe;
  }

  // Called with the lock held (or from the constructor).
  void GrowIndex(uint32 capacity) {
    const uint64 bytes = offsetof(Index, slots) + uint64{capacity} * sizeof(std::atomic<uint64>);
    Index* grown = static_cast<Index*>(MemoryAlloc(bytes));
    KEEL_CHECK_MSG(grown != nullptr, "no memory for the name table");
    grown->capacity = capacity;
    Index* old = index_.load(std::memory_order_relaxed);
    grown->previous = old;
    for (uint32 i = 0; i < capacity; ++i) new (&grown->slots[i]) std::atomic<uint64>(Pack(0, kNoHandle));
    if (old != nullptr) {
      for (uint32 i = 0; i < old->capacity; ++i) {
        const uint64 slot = old->slots[i].load(std::memory_order_relaxed);
        if (HandleOf(slot) == kNoHandle) continue;
        uint32 at = HashOf(slot) & (capacity - 1);
        while (HandleOf(grown->slots[at].load(std::memory_order_relaxed)) != kNoHandle) at = (at + 1) & (capacity - 1);
        grown->slots[at].store(slot, std::memory_order_relaxed);
      }
    }
    index_.store(grown, std::memory_order_release);
  }

  Lock lock_;
  std::atomic<Index*> index_{nullptr};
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

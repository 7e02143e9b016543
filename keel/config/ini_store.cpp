/*
 * Keeps the loaded configuration documents by file name and answers typed reads from them, loading
 * a file when it is first asked for. A read goes from file to section to key, converts the value's
 * effective text, and tells the registered listeners once the read lock is released. The publish
 * lock guards the map of files and the exchange of a document's contents, while disk reads run
 * outside it, so an insertion must cope with another thread having added the same file meanwhile.
 * Flushing, section removal and memory measuring work on the same map.
 */
#include "keel/config/ini_store.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/per_thread_singleton.h"
#include "keel/base/text_to_number.h"
#include "keel/config/config_file_io.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_binary.h"
#include "keel/config/ini_loading.h"
#include "keel/config/ini_writer.h"
#include "keel/containers/sorting.h"
#include "keel/diagnostics/log_device.h"
#include "keel/files/file_service.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/compare_no_case.h"

namespace keel {

// Null until a store is installed: GlobalConfigGetBool then answers false, and IniDocument::Read
// reads without asking ShouldSkipRead.
IniStore* GlobalConfigStore = nullptr;
WideString GlobalIniFileNames[kGlobalIniFileCount];

// The list is built at the first call, so code running during another file's static initialisation
// can already register with it. Listeners get the file name, section and key, and hear only of
// values that were found.
ConfigAccessCallbacks<void(const WideString&, const char16*, const char16*)>& ConfigValueReadCallbacks() {
  static ConfigAccessCallbacks<void(const WideString&, const char16*, const char16*)> list;
  return list;
}

ConfigAccessCallbacks<void(const WideString&, const char16*)>& ConfigSectionReadCallbacks() {
  static ConfigAccessCallbacks<void(const WideString&, const char16*)> list;
  return list;
}

// Called once per section name by the listing functions, and by HasSection when the section is
// there.
ConfigAccessCallbacks<void(const WideString&, const WideString&)>& ConfigSectionNameReadCallbacks() {
  static ConfigAccessCallbacks<void(const WideString&, const WideString&)> list;
  return list;
}

CallbackList<void()>& ConfigReadyCallbacks() {
  static CallbackList<void()> list;
  return list;
}


// --- Document-level reads ---

const WideString* IniDocument::FindValueText(const char16* section, const char16* key) const {
  const IniSection* found = FindSection(section);
  // An empty section is answered before the key text is looked up as a name.
  if (found == nullptr || found->entries.Count() == 0) return nullptr;
  NameValue name;
  // kFind only looks for a name, where the key groups below use kAdd; a key text without a name
  // counts as a missing key.
  if (!ConfigKeyName(key, &name, NameMode::kFind)) return nullptr;
  const SettingValue* value = found->FindFirst(name);
  // The pointer goes into the document, so it lasts only as long as the document keeps this value.
  return value != nullptr ? &value->EffectiveText() : nullptr;
}

namespace {

// The document's value text handed to store(text); false when it is missing.
template <typename Store>
bool ReadFromDocument(const IniDocument* document, const char16* section, const char16* key, Store store) {
  const WideString* text = document->FindValueText(section, key);
  // store is not called here, so the caller's out keeps what it held and may carry a default.
  if (text == nullptr) return false;
  store(*text);
  return true;
}

}  // namespace

bool IniDocument::GetString(const char16* section, const char16* key, WideString* out) const {
  return ReadFromDocument(this, section, key, [&](const WideString& text) { *out = text; });
}

// The return value tells whether the key exists, and out what its text means: a key whose text
// reads as false gives true with *out false.
bool IniDocument::GetBool(const char16* section, const char16* key, bool* out) const {
  return ReadFromDocument(this, section, key, [&](const WideString& text) { *out = TextToBool(text.Chars()); });
}

bool IniDocument::GetInt(const char16* section, const char16* key, int32* out) const {
  return ReadFromDocument(this, section, key, [&](const WideString& text) { *out = TextToInt32(text.Chars()); });
}

bool IniDocument::GetInt64(const char16* section, const char16* key, int64* out) const {
  return ReadFromDocument(this, section, key, [&](const WideString& text) { *out = TextToInt64(text.Chars()); });
}

bool IniDocument::GetFloat(const char16* section, const char16* key, float* out) const {
  return ReadFromDocument(this, section, key,
                          [&](const WideString& text) { *out = static_cast<float>(TextToDouble(text.Chars())); });
}

int32 IniDocument::GetArray(const char16* section, const char16* key, GrowableArray<WideString>* out) const {
  // Cleared before any lookup, so a return of 0 goes with an empty out whatever was missing.
  out->Clear();
  const IniSection* found = FindSection(WideString(section));
  if (found == nullptr) {
    // Only a missing section is checked for the other spelling; a missing key in a section that
    // exists is not reported.
    FailOnMisnamedSection(section, this);
    return 0;
  }
  NameValue name;
  if (!ConfigKeyName(key, &name, NameMode::kFind)) return 0;
  found->MultiFindTexts(name, out, true);
  return out->Count();
}

namespace {

// Whether this document and section (without case) have not been reported yet. Reads run on
// several threads, so the reports are kept under a lock; a document is known by its address,
// which is reused only after it is gone.
bool FirstMisnamedSectionReport(const IniDocument* document, const WideString& section) {
  static Lock lock;
  static HashSet<WideString> reported;
  WideString key;
  // The address keeps equal section names of two documents apart: a document at 0x1f00 and the
  // section "Audio" give the key "1f00|audio".
  key.AppendFormatted(u"%llx|", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(document)));
  WideString folded(section);
  folded.ToLowerInPlace();
  key.AppendUnits(folded.Chars(), folded.Len());
  // The key is built before the lock is taken. The test and the addition share one hold of it, so
  // that of two threads reporting the same section just one gets true.
  ScopedLock held(lock);
  if (reported.Contains(key)) return false;
  reported.Add(key);
  return true;
}

// Whether the section is missing under its name but present under the other form of it, for
// the first time for this document; other receives that form.
bool MisnamedSectionToReport(const char16* section, const IniDocument* document, WideString* other) {
  if (document == nullptr || section == nullptr) return false;
  const WideString name(section);
  // The other form is the name with the prefix taken off when it has one, in any case of letters,
  // and put on when it has not.
  if (name.StartsWith(kReservedSectionPrefix, CaseMode::Insensitive)) {
    *other = name.DropFirst(kReservedSectionPrefixUnits);
  } else {
    *other = WideString(kReservedSectionPrefix);
    other->AppendUnits(name.Chars(), name.Len());
  }
  // The order matters: the report is recorded only when the other form exists. A section missing
  // under both forms leaves no record, so it can still be reported if the other form appears
  // later.
  return document->FindSection(*other) != nullptr && FirstMisnamedSectionReport(document, name);
}

// Kept apart from the detection so that ReadScope can detect under its lock and log after
// releasing it.
void ReportMisnamedSection(const WideString& section, const WideString& other) {
  KEEL_LOG(ConfigLog, 2, u"The configuration section [%s] is missing, but [%s] exists: the section is misnamed",
           section.Chars(), other.Chars());
}

}  // namespace

// Despite the name nothing fails: a message is logged, once per document and section, and the
// caller goes on to return its own missing result.
void IniDocument::FailOnMisnamedSection(const char16* section, const IniDocument* document) {
  WideString other;
  if (MisnamedSectionToReport(section, document, &other)) ReportMisnamedSection(WideString(section), other);
}

// --- The store ---

IniStore::~IniStore() { Flush(true, WideString()); }

// With false, IniDocument::Read goes on to replace the document's sections; true would make it
// return with the document as it was.
bool IniStore::ShouldSkipRead(const WideString&) const { return false; }

std::unique_ptr<IniDocument> IniStore::ReadNewDocument(const WideString& fileName, bool createIfMissing) {
  // Without createIfMissing an absent file gives no document at all. With it the document is made
  // anyway, and stays empty unless a hook or the built-in text supplies something.
  if (!createIfMissing && !ConfigFileExists(fileName.Chars())) return nullptr;
  auto document = std::make_unique<IniDocument>();
  IniDocument::Read(*document, fileName);
  KEEL_LOG(ConfigLog, 6, u"Read the configuration file %s", fileName.Chars());
  return document;
}

// Takes document over when the name is new. When the name is held, replace decides: with it the
// two are swapped, and the caller's pointer leaves with the old document, to be freed after the
// lock; without it the held one stays and the caller keeps its unused copy. The document now held
// under the name is returned in each case.
IniDocument* IniStore::InsertDocument(const WideString& fileName, std::unique_ptr<IniDocument>& document,
                                      bool replace) {
  ScopedShardedWrite held(publishLock_);
  if (std::unique_ptr<IniDocument>* present = files.Find(fileName)) {
    // The old document dies with the caller's pointer, so pointers to it handed out earlier must
    // not be used after a replacement.
    if (replace) present->swap(document);
    return present->get();
  }
  IniDocument* added = files.Add(fileName, std::move(document))->get();
  document.reset();
  return added;
}

// The lock is not held between the lookup and the insertion, so two threads may both read the same
// file. The first insertion wins, and both get that document.
IniDocument* IniStore::FindFile(const WideString& fileName, bool createIfMissing) {
  if (fileName.IsEmpty()) return nullptr;
  {
    ScopedShardedRead held(publishLock_);
    if (std::unique_ptr<IniDocument>* present = files.Find(fileName)) return present->get();
  }
  // With file operations off only documents already in the store are found.
  if (fileOperationsDisabled != 0) return nullptr;
  std::unique_ptr<IniDocument> document = ReadNewDocument(fileName, createIfMissing);
  if (document == nullptr) return nullptr;
  return InsertDocument(fileName, document, false);
}

// The contents change places while the document object stays where it is, so an IniDocument
// pointer got from FindFile still points at the held document. fresh leaves with the old contents,
// which the caller can free outside the lock.
void IniStore::PublishDocument(IniDocument& held, IniDocument& fresh) {
  ScopedShardedWrite lock(publishLock_);
  held.SwapContents(fresh);
}

// Appends to both arrays without clearing them: started at equal lengths, names[i] belongs to
// documents[i]. The document pointers outlive the lock taken here, so the caller must see that the
// documents stay.
void IniStore::GetDocuments(GrowableArray<WideString>* names, GrowableArray<IniDocument*>* documents) {
  ScopedShardedRead held(publishLock_);
  for (auto& file : files) {
    names->Add(file.key);
    documents->Add(file.value.get());
  }
}

// Walks the files one by one, as the map is keyed by file name and not by this name.
IniDocument* IniStore::FindFileByName(const NameValue& name) {
  ScopedShardedRead held(publishLock_);
  for (auto& file : files) {
    if (file.value->name == name) return file.value.get();
  }
  return nullptr;
}

void IniStore::Flush(bool removeFromStore, const WideString& fileName) {
  // A store with this origin neither writes nor removes anything here, even when removal is asked
  // for.
  if (origin == 1) return;
  if (fileOperationsDisabled == 0) {
    for (auto& file : files) {
      // An empty file name stands for all files, here and in the removal below.
      if (fileName.IsEmpty() || WideString::Equals(file.key, fileName, true)) {
        IniDocument::WriteToFile(*file.value, file.key);
      }
    }
  }
  if (!removeFromStore) return;
  // Nothing was written above in this case, so removing the documents now would lose their unsaved
  // edits.
  if (fileOperationsDisabled != 0) {
    KEEL_LOG(ConfigLog, 3, u"Configuration files are not removed from the store while file operations are off");
    return;
  }
  if (fileName.IsEmpty()) {
    files.Clear();
  } else {
    files.Remove(fileName);
  }
}

// Writes nothing itself: a caller that wants the document's edits kept flushes first.
int32 IniStore::RemoveFile(const WideString& fileName) {
  if (FindFile(fileName, false) == nullptr) return 0;
  return files.Remove(fileName);
}

IniDocument* IniStore::AddDocument(const WideString& fileName, const IniDocument& document) {
  // The store owns a copy, so the caller's document stays its own, and later edits of the one do
  // not show in the other.
  auto copy = std::make_unique<IniDocument>(document);
  return InsertDocument(fileName, copy, true);
}

void IniStore::LoadFileOrAdd(const WideString& fileName, const IniDocument* fallback) {
  // A file on disk wins over the fallback, which is used only when there is none. With neither,
  // the store gains no document.
  if (ConfigFileExists(fileName.Chars())) {
    // Read plainly, as FindFile reads: a document without layers is written back that way.
    auto document = std::make_unique<IniDocument>();
    IniDocument::Read(*document, fileName);
    // Replaces a document already held under this name, so calling this again reloads the file
    // from disk.
    InsertDocument(fileName, document, true);
    KEEL_LOG(ConfigLog, 6, u"Loaded the configuration file %s", fileName.Chars());
  } else if (fallback != nullptr) {
    AddDocument(fileName, *fallback);
    KEEL_LOG(ConfigLog, 6, u"Stored the defaults of the configuration file %s", fileName.Chars());
  } else {
    KEEL_LOG(ConfigLog, 3, u"The configuration file %s does not exist", fileName.Chars());
  }
  // Shrinking may move the map's storage, which readers walk under the read side of this lock.
  ScopedShardedWrite held(publishLock_);
  files.Shrink();
}

namespace {

bool SameUnits(const WideString& key, const char16* text, int32 length) {
  // The lengths are compared first, so memcmp stays inside both texts. The comparison is exact,
  // letter case included.
  return key.Len() == length && std::memcmp(key.Chars(), text, size_t(length) * sizeof(char16)) == 0;
}

// The names of the keys the thread read lately, by the quick hash of their text: the name
// table, which hashes the text without case, is asked only for a text not seen lately. A slot
// serves a text only when its name, without number, is spelt exactly so.
constexpr uint32 kKeyNameSlots = 128;
// Made at the thread's first read and freed as it ends; the thread-local storage keeps only
// the pointer, so that a library loaded at run time finds room for its thread-locals.
struct RecentKeyNames;
// Does not own the slots, which belong to the per-thread singleton; this is the short way to them
// after the thread's first read.
__attribute__((tls_model("initial-exec"))) constinit thread_local RecentKeyNames* t_recentKeyNames = nullptr;
struct RecentKeyNames {
  // A read made later, while the thread is ending, then finds null here instead of the freed
  // slots.
  ~RecentKeyNames() { t_recentKeyNames = nullptr; }
  NameValue slots[kKeyNameSlots];
};

NameValue* RecentKeyNameSlots() {
  // Taken by all reads of a thread but its first; the singleton is asked only when the pointer is
  // not set yet.
  if (KEEL_LIKELY(t_recentKeyNames != nullptr)) return t_recentKeyNames->slots;
  t_recentKeyNames = &PerThreadSingleton<RecentKeyNames>::Get();
  return t_recentKeyNames->slots;
}

bool SpeltAs(const NameValue& name, const char16* text, int32 units) {
  // The base text alone does not spell a name that carries a number, so such a name never matches.
  if (name.IsNone() || name.number != 0) return false;
  // Unit by unit: the spelling may be shorter than the text and end where its block ends; its
  // terminator, which no unit of the text matches, stops the walk inside it.
  const char16* spelling = name.BaseText();
  int32 i = 0;
  while (i < units && spelling[i] == text[i]) ++i;
  // The terminator is looked at only when all units matched. For the text "Path", the spelling
  // "PathList" gives i = 4 but an L at index 4, so no match; the spelling "Pa" stops the walk at i
  // = 2, and index 4 is not read.
  return i == units && spelling[units] == 0;
}

// Gives the same name as ConfigKeyName with kFind, by way of the thread's slots. A null key is
// read as the empty text.
bool ReadKeyName(const char16* key, NameValue* out) {
  const char16* text = key != nullptr ? key : u"";
  int32 units = 0;
  while (text[units] != 0) ++units;
  // The mask works as a remainder only while kKeyNameSlots is a power of two: a hash of 0x1234
  // masked with 127 gives slot 52. Texts that share a slot push each other out, which costs a
  // table lookup but no wrong name, since the spelling is checked.
  NameValue& slot = RecentKeyNameSlots()[QuickTextHash(text, units) & (kKeyNameSlots - 1)];
  if (SpeltAs(slot, text, units)) {
    *out = slot;
    return true;
  }
  // A failure is not remembered, so a name added to the table later is found at the next read.
  if (!ConfigKeyName(key, out, NameMode::kFind)) return false;
  // A key written in other letter case than its name is not kept, as SpeltAs would refuse it at
  // each later read anyway.
  if (SpeltAs(*out, text, units)) slot = *out;
  return true;
}

// Looks the section up by its raw units, so no WideString is built on this often used path. A null
// section is read as the empty name.
const IniSection* HeldSection(IniDocument* document, const char16* section) {
  const char16* text = section != nullptr ? section : u"";
  int32 units = 0;
  while (text[units] != 0) ++units;
  const int32 sectionId = document->sections.FindIdByText(text, units);
  return sectionId >= 0 ? &document->sections[sectionId].value : nullptr;
}

// Does for a section already found what IniDocument::FindValueText does for a document, with the
// key's name taken from the thread's recent ones.
const WideString* KeyText(const IniSection* section, const char16* key) {
  if (section->entries.Count() == 0) return nullptr;
  NameValue name;
  if (!ReadKeyName(key, &name)) return nullptr;
  const SettingValue* value = section->FindFirst(name);
  return value != nullptr ? &value->EffectiveText() : nullptr;
}

}  // namespace

// Asks only for documents already in the store and takes no lock itself; ReadScope calls it while
// holding the read lock.
IniDocument* IniStore::HeldDocument(const WideString& fileName) {
  // A file name read before is compared with the key where it was found, not hashed again.
  const uint32 quick = QuickTextHash(fileName.Chars(), fileName.Len());
  auto isLive = [&](int32 id) { return files.IsValidId(id); };
  // A hint is only a guess: the slot may have been emptied or reused since. It counts when the
  // slot is live and its key equals the file name exactly; otherwise the full lookup below
  // decides.
  int32 fileId = fileHints_.Find(
      quick, [&](int32 id) { return isLive(id) && SameUnits(files[id].key, fileName.Chars(), fileName.Len()); });
  if (fileId < 0) {
    fileId = files.LookupId(fileName);
    if (fileId < 0) return nullptr;
    fileHints_.Remember(quick, fileId, isLive);
  }
  return files[fileId].value.get();
}

// The returned text lies in the held document and no lock stays behind it, so it is good only
// while that document is neither replaced nor edited. ReadScope keeps the read lock for as long as
// its texts are used.
const WideString* IniStore::LookupText(const char16* section, const char16* key, const WideString& fileName) {
  if (fileName.IsEmpty()) return nullptr;
  IniDocument* document = HeldDocument(fileName);
  if (document == nullptr) document = FindFile(fileName, false);  // may read it from disk
  if (document == nullptr) return nullptr;
  const IniSection* found = HeldSection(document, section);
  if (found == nullptr) {
    IniDocument::FailOnMisnamedSection(section, document);
    return nullptr;
  }
  return KeyText(found, key);
}

// ReadLock returns the shard it locked, and ReadUnlock must be given that same one, so the scope
// keeps it.
IniStore::ReadScope::ReadScope(IniStore& store) : store_(store), shard_(store.publishLock_.ReadLock()) {}

IniStore::ReadScope::~ReadScope() {
  store_.publishLock_.ReadUnlock(shard_);
  // Logged after the unlock, because the log may itself read configuration.
  if (!misnamedOther_.IsEmpty()) ReportMisnamedSection(misnamedSection_, misnamedOther_);
}

// May let go of the scope's lock to load a file. Documents, sections and texts got earlier from
// the same scope are then no longer protected, so ask for the files first and read from them
// afterwards.
IniDocument* IniStore::ReadScope::Document(const WideString& fileName) {
  if (fileName.IsEmpty()) return nullptr;
  if (IniDocument* document = store_.HeldDocument(fileName)) return document;
  if (store_.fileOperationsDisabled != 0) return nullptr;
  // Read without the lock: the file's hooks and the log may read configuration themselves.
  store_.publishLock_.ReadUnlock(shard_);
  std::unique_ptr<IniDocument> loaded = store_.ReadNewDocument(fileName, false);
  if (loaded != nullptr) store_.InsertDocument(fileName, loaded, false);
  // Freed before the lock is taken again.
  loaded.reset();  // a copy another thread added first
  // The new hold may be on another shard than the first, so the stored one is replaced for the
  // destructor.
  shard_ = store_.publishLock_.ReadLock();
  // Looked up again rather than taken from the insertion: between that and the new lock another
  // thread may have replaced or removed the document.
  return store_.HeldDocument(fileName);
}

const IniSection* IniStore::ReadScope::Section(const IniDocument* document, const char16* section) {
  const IniSection* found = HeldSection(const_cast<IniDocument*>(document), section);
  WideString other;
  // A scope keeps one report. The empty test comes first, so that a second misnamed section is not
  // recorded as reported while its message has no place to wait; a later scope can still report
  // it.
  if (found == nullptr && misnamedOther_.IsEmpty() && MisnamedSectionToReport(section, document, &other)) {
    // Copied, as the message is written in the destructor, when the caller's text may be gone.
    misnamedSection_ = WideString(section);
    misnamedOther_ = std::move(other);
  }
  return found;
}

// Null when the file, the section or the key is missing. The text may be used while the scope
// lives and loads no other file.
const WideString* IniStore::ReadScope::FindText(const char16* section, const char16* key,
                                                const WideString& fileName) {
  IniDocument* document = Document(fileName);
  if (document == nullptr) return nullptr;
  const IniSection* found = Section(document, section);
  return found != nullptr ? KeyText(found, key) : nullptr;
}

bool IniStore::GetString(const char16* section, const char16* key, WideString* out, const WideString& fileName) {
  // The text is copied inside the callback, while it is still protected. A missing value leaves
  // out unchanged and is not announced.
  if (!ReadText(section, key, fileName, [&](const WideString& text) { *out = text; })) return false;
  ConfigValueReadCallbacks().Broadcast(fileName, section, key);
  return true;
}

// A missing value and an empty one both come back as the empty text; GetString tells them apart.
WideString IniStore::GetStringCopy(const char16* section, const char16* key, const WideString& fileName) {
  WideString out;
  GetString(section, key, &out, fileName);
  return out;
}

namespace {

// Converts the value's text with convert(text) and announces the read.
template <typename Convert>
bool ReadConverted(IniStore* store, const char16* section, const char16* key, const WideString& fileName,
                   Convert convert) {
  // Converted under the read lock, announced after it: the listeners may change the store.
  bool result = false;
  if (!store->ReadText(section, key, fileName, [&](const WideString& text) { result = convert(text.Chars()); })) {
    return false;
  }
  ConfigValueReadCallbacks().Broadcast(fileName, section, key);
  // False here means the text was found but not fully converted, such as a vector without its Y.
  // Such a read has been announced, unlike that of a missing key.
  return result;
}

}  // namespace

// A key that exists counts as read whatever its text holds, since the conversion reports no
// failure. The same goes for the other plain number reads and for GetBool.
bool IniStore::GetInt(const char16* section, const char16* key, int32* out, const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    *out = TextToInt32(text);
    return true;
  });
}

bool IniStore::GetFloat(const char16* section, const char16* key, float* out, const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    *out = static_cast<float>(TextToDouble(text));
    return true;
  });
}

bool IniStore::GetDouble(const char16* section, const char16* key, double* out, const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    *out = TextToDouble(text);
    return true;
  });
}

bool IniStore::GetBool(const char16* section, const char16* key, bool* out, const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    *out = TextToBool(text);
    return true;
  });
}

namespace {

// Reads the required fields in order (stopping at the first missing one), then the optional
// field; true when every required field was read.
bool ReadFloatFields(const char16* text, const char16* const* names, int32 required, float* out,
                     const char16* optionalName, float* optionalOut) {
  bool all = true;
  for (int32 i = 0; i < required; ++i) {
    // Fields after the first missing one are not looked for: with X and Z given but no Y, Z is
    // ignored and out[2] keeps the 0 its caller put there.
    if (!ParseNamedFloat(text, names[i], &out[i])) {
      all = false;
      break;
    }
  }
  // Read even when a required field is missing. Its absence does not change the result, so the
  // caller sets the default beforehand.
  if (optionalName != nullptr) ParseNamedFloat(text, optionalName, optionalOut);
  return all;
}

constexpr const char16* kVectorFields[] = {u"X", u"Y", u"Z", u"W"};

}  // namespace

// The bytes are stored in the order B, G, R, A: red 255, green 128, blue 0 without A gives {0,
// 128, 255, 255}. A missing key leaves out untouched, while a text lacking R, G or B has already
// put the defaults there when false is returned.
bool IniStore::GetColor(const char16* section, const char16* key, uint8 (*out)[4], const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    uint8* bytes = *out;
    bytes[0] = bytes[1] = bytes[2] = 0;
    bytes[3] = 255;
    // The chain stops at the first missing field, so without R neither G nor B is read; A is still
    // tried.
    const bool all = ParseNamedUint8(text, u"R", &bytes[2]) && ParseNamedUint8(text, u"G", &bytes[1]) &&
                     ParseNamedUint8(text, u"B", &bytes[0]);
    ParseNamedUint8(text, u"A", &bytes[3]);
    return all;
  });
}

bool IniStore::GetVector2(const char16* section, const char16* key, float (*out)[2], const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    (*out)[0] = (*out)[1] = 0.0f;
    return ReadFloatFields(text, kVectorFields, 2, *out, nullptr, nullptr);
  });
}

bool IniStore::GetVector3(const char16* section, const char16* key, float (*out)[3], const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    (*out)[0] = (*out)[1] = (*out)[2] = 0.0f;
    return ReadFloatFields(text, kVectorFields, 3, *out, nullptr, nullptr);
  });
}

bool IniStore::GetVector4(const char16* section, const char16* key, float (*out)[4], const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    (*out)[0] = (*out)[1] = (*out)[2] = 0.0f;
    (*out)[3] = 1.0f;
    // Three fields are required and W is optional: a text with X, Y and Z alone succeeds and keeps
    // the W of 1 set above.
    return ReadFloatFields(text, kVectorFields, 3, *out, kVectorFields[3], &(*out)[3]);
  });
}

bool IniStore::GetFloatTriple(const char16* section, const char16* key, float (*out)[3],
                              const WideString& fileName) {
  return ReadConverted(this, section, key, fileName, [&](const char16* text) {
    // A field's place in this list is its index in out.
    static constexpr const char16* kFields[] = {u"P", u"Y", u"R"};
    (*out)[0] = (*out)[1] = (*out)[2] = 0.0f;
    return ReadFloatFields(text, kFields, 3, *out, nullptr, nullptr);
  });
}

// Tokens are appended: unlike GetArray, out is not cleared first. The splitting works on a copy of
// the text, after the lock is gone.
bool IniStore::GetTokenArray(const char16* section, const char16* key, GrowableArray<WideString>* out,
                             const WideString& fileName) {
  WideString text;
  if (!GetString(section, key, &text, fileName)) return false;
  const char16* cursor = text.Chars();
  WideString token;
  while (ReadToken(&cursor, &token)) out->Add(token);
  return true;
}

int32 IniStore::GetArray(const char16* section, const char16* key, GrowableArray<WideString>* out,
                         const WideString& fileName) {
  out->Clear();
  {
    // The scope ends before the announcement below, so listeners run without the lock.
    ReadScope scope(*this);
    IniDocument* document = scope.Document(fileName);
    const IniSection* found = document != nullptr ? scope.Section(document, section) : nullptr;
    NameValue name;
    if (found == nullptr || !ConfigKeyName(key, &name, NameMode::kFind)) return 0;
    found->MultiFindTexts(name, out, true);
  }
  // A section without this key gives 0 and no announcement.
  if (out->Count() > 0) ConfigValueReadCallbacks().Broadcast(fileName, section, key);
  return out->Count();
}

// create also makes the document when the file is absent, and the section when the document lacks
// it. The section returned is the document's own, so a change made through it changes the
// document.
IniSection* IniStore::FindSection(const char16* section, bool create, bool readOnly, const WideString& fileName) {
  IniDocument* document = FindFile(fileName, create);
  if (document == nullptr) return nullptr;
  const WideString name(section);
  IniSection* found = create ? document->FindOrAddSection(name) : document->FindSection(name);
  if (found == nullptr) return nullptr;
  // Marked beforehand, because changes made later through the returned pointer are not seen here.
  // With create the mark is set even for a read-only request.
  if (create || !readOnly) document->MarkEdited();
  ConfigSectionReadCallbacks().Broadcast(fileName, section);
  return found;
}

bool IniStore::HasSection(const char16* section, const WideString& fileName) {
  {
    ReadScope scope(*this);
    IniDocument* document = scope.Document(fileName);
    if (document == nullptr || document->FindSection(WideString(section)) == nullptr) return false;
  }
  ConfigSectionNameReadCallbacks().Broadcast(fileName, WideString(section));
  return true;
}

// Gives one line per entry, so a key with three values gives three lines: a key Width with the
// text 1280 becomes "Width=1280".
bool IniStore::GetSection(const char16* section, GrowableArray<WideString>* out, const WideString& fileName) {
  out->Clear();
  {
    ReadScope scope(*this);
    IniDocument* document = scope.Document(fileName);
    if (document == nullptr) return false;
    const IniSection* found = document->FindSection(WideString(section));
    if (found == nullptr) return false;
    for (const auto& entry : found->entries) {
      WideString line = entry.key.ToString();
      line.AppendChar(u'=');
      const WideString& text = entry.value.EffectiveText();
      line.AppendUnits(text.Chars(), text.Len());
      out->Add(std::move(line));
    }
  }
  ConfigSectionReadCallbacks().Broadcast(fileName, section);
  return true;
}

bool IniStore::GetSectionNames(const WideString& fileName, GrowableArray<WideString>* out) {
  // out may already hold names, which are kept; only those added from this index on are announced.
  const int32 from = out->Count();
  {
    ReadScope scope(*this);
    IniDocument* document = scope.Document(fileName);
    if (document == nullptr) return false;
    for (const auto& named : document->sections) out->Add(named.key);
  }
  // Announced once the lock is released: listeners may read configuration themselves.
  for (int32 i = from; i < out->Count(); ++i) ConfigSectionNameReadCallbacks().Broadcast(fileName, (*out)[i]);
  return true;
}

// Finds the sections named as something, a colon and the qualifier: for "Menu" the section
// "Sounds:Menu" has its colon at 6, and dropping 7 units leaves "Menu". out is cleared only once
// the file is found.
bool IniStore::GetSectionNamesByQualifier(const WideString& fileName, const WideString& qualifier,
                                          GrowableArray<WideString>* out, int32 maxCount) {
  {
    ReadScope scope(*this);
    IniDocument* document = scope.Document(fileName);
    if (document == nullptr) return false;
    out->Clear();
    // A negative maximum counts as zero, which finds nothing and returns false.
    const int32 limit = maxCount < 0 ? 0 : maxCount;
    for (const auto& named : document->sections) {
      if (out->Count() >= limit) break;
      const int32 colon = named.key.Find(u":", CaseMode::Insensitive);
      if (colon < 0) continue;
      const WideString after = named.key.DropFirst(colon + 1);
      if (!WideString::Equals(after, qualifier, true)) continue;
      // Opens an unconstructed place at the front, which the next line fills by constructing a
      // string in it; a plain assignment would treat raw memory as a string. Adding at the front
      // leaves the last section found at index 0.
      out->InsertUnset(0, 1);
      ::new (static_cast<void*>(out->Data())) WideString(named.key);
    }
  }
  // In the order they were found, which is the reverse of out's.
  for (int32 i = out->Count() - 1; i >= 0; --i) ConfigSectionNameReadCallbacks().Broadcast(fileName, (*out)[i]);
  return out->Count() > 0;
}

namespace {

// The key text and effective text of every entry of the section, in slot order, copied under
// the store's read lock so that what is done with them may take as long as it likes, call into
// the store, or run while a reload replaces the document. False when the file or section is
// missing.
bool CopySectionEntries(IniStore& store, const char16* section, const WideString& fileName,
                        GrowableArray<WideString>* keys, GrowableArray<WideString>* texts) {
  // The scope lasts to the end of the function, so both arrays are filled under one hold of the
  // lock, and keys[i] and texts[i] belong to the same entry.
  IniStore::ReadScope scope(store);
  IniDocument* document = scope.Document(fileName);
  const IniSection* found = document != nullptr ? document->FindSection(section) : nullptr;
  if (found == nullptr) return false;
  for (const auto& entry : found->entries) {
    keys->Add(entry.key.ToString());
    texts->Add(entry.value.EffectiveText());
  }
  return true;
}

}  // namespace

namespace {

// Walks the section's entries with the group rule; group(text) gives the group to fill and
// member(group, text) adds to it.
template <typename Group, typename StartGroup, typename AddMember>
void WalkKeyGroups(IniStore& store, const char16* section, const char16* groupKeyPrefix,
                   const char16* memberKeyPrefix, const WideString& fileName, StartGroup startGroup,
                   AddMember addMember) {
  GrowableArray<WideString> keys;
  GrowableArray<WideString> texts;
  if (!CopySectionEntries(store, section, fileName, &keys, &texts)) return;
  // The group entries now go to, or null outside a group. It may point into the caller's map: only
  // startGroup inserts there, and its result replaces this pointer.
  Group* group = nullptr;
  for (int32 i = 0; i < keys.Count(); ++i) {
    const WideString& key = keys[i];
    const WideString& text = texts[i];
    // Tested before the member prefix, so a key that fits both starts a group. With the prefixes
    // Group and Item, the entries Group=A, Item=x, Other=1, Item=y give A the member x alone:
    // Other ends the group, and y belongs to none.
    if (key.StartsWith(groupKeyPrefix, CaseMode::Insensitive)) {
      group = startGroup(text);
    } else if (group != nullptr && key.StartsWith(memberKeyPrefix, CaseMode::Insensitive)) {
      addMember(*group, text);
    } else {
      group = nullptr;
    }
  }
}

}  // namespace

void IniStore::GetKeyGroupsAsNames(const char16* section, const char16* groupKeyPrefix, const char16* memberKeyPrefix,
                                   HashMap<NameValue, GrowableArray<NameValue>>& out, const WideString& fileName) {
  // Values come from files: one too long to be a name is skipped (a group of that name takes
  // no members), never a checked error.
  auto toName = [&](const WideString& text, NameValue* name) {
    if (NameValue::TryFromUnits(text.Chars(), text.Len(), NameMode::kAdd, name)) return true;
    KEEL_LOG(ConfigLog, 3, u"A value of the key groups of [%s] in %s is too long to be a name; it is skipped", section,
             fileName.Chars());
    return false;
  };
  WalkKeyGroups<GrowableArray<NameValue>>(
      *this, section, groupKeyPrefix, memberKeyPrefix, fileName,
      [&](const WideString& text) -> GrowableArray<NameValue>* {
        NameValue name;
        // A group name met again, or already in out, goes on filling the same array. For a name
        // that is too long the null makes the walk pass over the members that follow.
        return toName(text, &name) ? out.FindOrInsert(name) : nullptr;
      },
      [&](GrowableArray<NameValue>& group, const WideString& text) {
        NameValue name;
        if (toName(text, &name)) group.Add(name);
      });
}

void IniStore::GetKeyGroupsAsTexts(const char16* section, const char16* groupKeyPrefix, const char16* memberKeyPrefix,
                                   HashMap<WideString, GrowableArray<WideString>>& out, const WideString& fileName) {
  // Texts need not become names, so no value is skipped for its length.
  WalkKeyGroups<GrowableArray<WideString>>(
      *this, section, groupKeyPrefix, memberKeyPrefix, fileName,
      [&](const WideString& text) { return out.FindOrInsert(text); },
      [](GrowableArray<WideString>& group, const WideString& text) { group.Add(text); });
}

void IniStore::GetFileNames(GrowableArray<WideString>* out) {
  ScopedShardedRead held(publishLock_);
  for (const auto& file : files) out->Add(file.key);
}

bool* GlobalConfigGetBool(bool* out, const char16* section, const char16* key, const WideString& fileName) {
  *out = false;
  // The result is not needed: a missing key leaves the false set above in place.
  if (GlobalConfigStore != nullptr) GlobalConfigStore->GetBool(section, key, out, fileName);
  return out;
}

}  // namespace keel

namespace keel {
namespace {

// A saving stream that writes nothing and adds up the bytes passed through it and reported
// to it: bytes counts what is reserved, inUse what is used of it.
class ByteCountingStream : public SerialStream {
 public:
  // As a saving stream it is handed the data to write and is not asked to fill it, so measuring
  // leaves the document's values alone.
  ByteCountingStream() { SetLoading(false); }
  // Data passed through counts the same on both sides; only CountBytes can make reserved and used
  // differ.
  void Serialize(void*, int64 numBytes) override {
    bytes += numBytes;
    inUse += numBytes;
  }
  void CountBytes(int64 numBytes, int64 reservedBytes) override {
    bytes += reservedBytes;
    inUse += numBytes;
  }
  int64 bytes = 0;
  int64 inUse = 0;
};

int32 DigitCount(uint64 value) {
  // Starts at 1 because zero is printed with one digit; 1280 is divided three times and gives 4.
  int32 digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

IniDocument* IniStore::FindLoadedFile(const WideString& fileName) {
  // Only the map is asked: a file not loaded yet gives null, where FindFile would read it from
  // disk.
  std::unique_ptr<IniDocument>* held = files.Find(fileName);
  return held != nullptr ? held->get() : nullptr;
}

IniDocument* IniStore::DisableWriteBack(const WideString& fileName) {
  // Makes the document when there is none, so that the mark has a place to stay even for a file
  // that does not exist yet. Null comes back for an empty name, or for an unloaded file while file
  // operations are off.
  IniDocument* document = FindFile(fileName, true);
  if (document != nullptr) document->writeDisabled = 1;
  return document;
}

bool IniStore::VisitSection(const Callback<void(const char16*, const char16*)>& visit, const char16* section,
                            const WideString& fileName) {
  GrowableArray<WideString> keys;
  GrowableArray<WideString> texts;
  // The visitor works on copies, so it may read or change the store, this section included,
  // without disturbing the walk.
  if (!CopySectionEntries(*this, section, fileName, &keys, &texts)) return false;
  KEEL_CHECK_MSG(visit.IsBound(), "visiting a section needs a bound visitor");
  for (int32 i = 0; i < keys.Count(); ++i) visit.GetInstance()->ExecuteIfSafe(keys[i].Chars(), texts[i].Chars());
  return true;
}

bool IniStore::RemoveSection(const char16* section, const WideString& fileName) {
  IniDocument* document = FindFile(fileName, false);
  if (document == nullptr) return false;
  if (!IniDocument::RemoveSection(*document, WideString(section))) return false;
  // With writing off, for the store or for this document, the section goes from memory only and
  // the file keeps it.
  if (fileOperationsDisabled == 0 && document->writeDisabled == 0) {
    // A file deleted would let the layers below give the removed sections back at the next
    // load: it is written with their removal instead.
    if (!document->HasAnySection() && !document->HasRemovedSectionsInBaseline()) {
      // Nothing is left to save and no lower layer has a section to hold back, so the file goes.
      // The document itself stays in the store, empty.
      FileService::Get()->Remove(fileName.Chars(), false, false, false);
    } else {
      document->MarkEdited();
      // Writes this one file; false keeps the document in the store.
      Flush(false, fileName);
    }
  }
  return true;
}

bool IniStore::RemoveSectionsContaining(const char16* text, const WideString& fileName) {
  IniDocument* document = FindFile(fileName, false);
  if (document == nullptr) return false;
  const uint8 saved = fileOperationsDisabled;
  // Keeps RemoveSection from rewriting or deleting the file once per section. The removals thus
  // stay in memory, and saving them is left to a later flush.
  fileOperationsDisabled = 1;
  // The names are gathered first, since removing a section while walking the sections would change
  // the container under the loop.
  GrowableArray<WideString> names;
  for (const auto& named : document->sections) {
    if (named.key.Contains(text, CaseMode::Insensitive)) names.Add(named.key);
  }
  bool removed = false;
  // RemoveSection stands on the left of the || so that it runs for each name; the other way round,
  // the first success would skip the rest.
  for (const WideString& name : names) removed = RemoveSection(name.Chars(), fileName) || removed;
  fileOperationsDisabled = saved;
  return removed;
}

int64 IniStore::GetMemorySize() {
  const auto& slots = files.GetSlots();
  // The map's own storage: the slots at full capacity, the buckets, and one live bit per slot in
  // whole 32-bit words. A capacity of 40 needs (40 + 31) / 32 = 2 words, which is 8 bytes.
  int64 total = int64(slots.Capacity()) * int64(sizeof(FileMap::Element)) + files.BucketBytes() +
                (int64(slots.Capacity()) + 31) / 32 * 4;
  for (auto& file : files) {
    ByteCountingStream counter;
    counter << file.key;
    SerializeIniDocument(counter, *file.value);
    // Takes the reserved bytes, not those in use, so spare room inside the documents counts too.
    total += counter.bytes;
  }
  return total;
}

void SortConfigMemoryUsage(GrowableArray<ConfigMemoryUsageRecord>& records) {
  IntroSort(records.Data(), records.Count(), [](const ConfigMemoryUsageRecord& a, const ConfigMemoryUsageRecord& b) {
    // The largest use comes first, and equal uses are ordered by what is allocated. Two equal
    // records give false either way round, as a sort's comparison must.
    if (a.inUse != b.inUse) return a.inUse > b.inUse;
    return a.allocated > b.allocated;
  });
}

void IniStore::DumpMemoryUsage(LogDevice& output) {
  GrowableArray<ConfigMemoryUsageRecord> records;
  int32 nameWidth = 4;
  int32 inUseWidth = 1;
  int32 allocatedWidth = 1;
  int64 totalInUse = 0;
  uint64 totalAllocated = 0;
  for (auto& file : files) {
    ByteCountingStream counter;
    counter << file.key;
    SerializeIniDocument(counter, *file.value);
    ConfigMemoryUsageRecord record;
    record.name = file.key;
    record.inUse = counter.inUse;
    record.allocated = uint64(counter.bytes);
    records.Add(record);
    totalInUse += record.inUse;
    totalAllocated += record.allocated;
    if (record.name.Len() > nameWidth) nameWidth = record.name.Len();
    if (DigitCount(uint64(record.inUse)) > inUseWidth) inUseWidth = DigitCount(uint64(record.inUse));
    if (DigitCount(record.allocated) > allocatedWidth) allocatedWidth = DigitCount(record.allocated);
  }
  // The ten added columns separate the numbers, give room to the heads "In use" and "Allocated",
  // and leave space for totals with more digits than the largest record.
  inUseWidth += 10;
  allocatedWidth += 10;
  // The store's own storage: the file slots, their live bits and the buckets.
  const auto& slots = files.GetSlots();
  const int64 bucketBytes = files.BucketBytes();  // a large map keeps a filter beside each head
  // Use is counted by the files held and allocation by the slots' capacity, while the buckets
  // count whole on both sides. This share goes into the totals alone, so the total line exceeds
  // the sum of the file lines.
  totalInUse += int64(files.Count()) * int64(sizeof(FileMap::Element)) + (int64(slots.SlotCount()) + 31) / 32 * 4 +
                bucketBytes;
  totalAllocated += uint64(int64(slots.Capacity()) * int64(sizeof(FileMap::Element)) +
                           (int64(slots.Capacity()) + 31) / 32 * 4 + bucketBytes);
  SortConfigMemoryUsage(records);

  output.PrintLine(u"Memory used by the configuration files:");
  WideString line;
  line.AppendFormatted(u"%-*s %*s %*s", nameWidth, u"File", inUseWidth, u"In use", allocatedWidth, u"Allocated");
  output.PrintLine(line.Chars());
  for (const ConfigMemoryUsageRecord& record : records) {
    line.Clear();
    // Each * takes its width from the argument before the value, so widths and values must stay in
    // pairs; the casts give the sizes that %lld and %llu expect.
    line.AppendFormatted(u"%-*s %*lld %*llu", nameWidth, record.name.Chars(), inUseWidth,
                         static_cast<long long>(record.inUse), allocatedWidth,
                         static_cast<unsigned long long>(record.allocated));
    output.PrintLine(line.Chars());
  }
  line.Clear();
  line.AppendFormatted(u"%-*s %*lld %*llu", nameWidth, u"Total", inUseWidth, static_cast<long long>(totalInUse),
                       allocatedWidth, static_cast<unsigned long long>(totalAllocated));
  output.PrintLine(line.Chars());
}

}  // namespace keel

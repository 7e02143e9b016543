// IniStore: the process's configuration store, one IniDocument per file name, with the typed
// reads every subsystem uses to read its settings, and the process-wide store and file names.
#pragma once

#include <memory>

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/config/config_access_callbacks.h"
#include "keel/config/ini_document.h"
#include "keel/config/sharded_read_lock.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

class LogDevice;

class SerialStream;

// Told of every successful store-level read, on the reading thread: (file name, section, key),
// (file name, section) and (file name, section name).
ConfigAccessCallbacks<void(const WideString&, const char16*, const char16*)>& ConfigValueReadCallbacks();
ConfigAccessCallbacks<void(const WideString&, const char16*)>& ConfigSectionReadCallbacks();
ConfigAccessCallbacks<void(const WideString&, const WideString&)>& ConfigSectionNameReadCallbacks();

// The store is filled on the starting thread before other threads read configuration, and
// must not be changed from two threads at once. Documents are kept on the heap, so a document
// pointer stays valid while other files are added. The reads that copy what they find may run
// on any thread, also while files are added (FindFile, AddDocument, LoadFileOrAdd, a read that
// loads its file) and while ReloadAllConfigDocuments replaces documents: those share a read
// lock, and adding and replacing take it alone, with every document read or built beforehand.
// The reads that may run on any thread are these, and only these:
//   the typed reads (GetString to GetArray), ReadText, GetSection, HasSection,
//   GetSectionNames, GetSectionNamesByQualifier, GetKeyGroupsAsNames, GetKeyGroupsAsTexts,
//   VisitSection (its visitor is called after the lock is released, with copies), GetFileNames,
//   FindFileByName and GetDocuments.
// Setters, removals, Flush, LookupText, the memory reports, the binary cache and the members
// that hand out sections or documents to change (FindSection, FindFile with create) run only
// while no other thread reads.
class IniStore {
 public:
  using FileMap = HashMap<WideString, std::unique_ptr<IniDocument>>;

  FileMap files;
  uint8 fileOperationsDisabled = 0;  // no file is loaded on demand, none written or removed
  uint8 readyForUse = 0;
  uint8 origin = 0;  // 0: filled from files, writes back; 1: from the cache or temporary

  explicit IniStore(uint8 origin = 0) : origin(origin) {}
  IniStore(const IniStore&) = delete;
  IniStore& operator=(const IniStore&) = delete;
  // Writes every changed document back (Flush with removal) before the map goes.
  virtual ~IniStore();

  // Whether IniDocument::Read leaves the file alone; this store reads every file.
  virtual bool ShouldSkipRead(const WideString& fileName) const;

  // The document kept under fileName. One the store does not hold is read from disk (and
  // kept) when the file exists or createIfMissing is set, unless file operations are off.
  IniDocument* FindFile(const WideString& fileName, bool createIfMissing);
  // The held document, never loading one; null when the store does not hold it.
  IniDocument* FindLoadedFile(const WideString& fileName);
  // FindFile with create, and the document is marked never to be written back.
  IniDocument* DisableWriteBack(const WideString& fileName);
  // Flush(true, all files).
  void FlushAllAndClear() { Flush(true, WideString()); }
  // The held document whose name is name, or null.
  IniDocument* FindFileByName(const NameValue& name);
  // Writes every document named fileName (every document for an empty name) to its file;
  // with removeFromStore they are dropped afterwards. Nothing for a store of origin 1.
  void Flush(bool removeFromStore, const WideString& fileName);
  // Drops the document (read first when the store does not hold it); 1 when one went.
  int32 RemoveFile(const WideString& fileName);
  // Stores a copy under fileName, replacing the one held.
  IniDocument* AddDocument(const WideString& fileName, const IniDocument& document);
  // Reads fileName into a new document of the store, or stores a copy of fallback when the
  // file does not exist.
  void LoadFileOrAdd(const WideString& fileName, const IniDocument* fallback);
  void DisableFileOperations() { fileOperationsDisabled = 1; }
  void EnableFileOperations() { fileOperationsDisabled = 0; }
  bool AreFileOperationsDisabled() const { return fileOperationsDisabled != 0; }

  // Typed reads: true when the file, section and key exist; the output is untouched on a
  // miss. A key with several values gives its most recent; every conversion gives 0 when
  // the text holds no number. A successful read is announced to ConfigValueReadCallbacks.
  bool GetString(const char16* section, const char16* key, WideString* out, const WideString& fileName);
  WideString GetStringCopy(const char16* section, const char16* key, const WideString& fileName);
  bool GetInt(const char16* section, const char16* key, int32* out, const WideString& fileName);
  bool GetFloat(const char16* section, const char16* key, float* out, const WideString& fileName);
  bool GetDouble(const char16* section, const char16* key, double* out, const WideString& fileName);
  bool GetBool(const char16* section, const char16* key, bool* out, const WideString& fileName);
  // Structured values: "(R=255,G=128,B=0,A=255)" into bytes {B, G, R, A} (A 255 when absent);
  // "(X=1,Y=2)", "(X=1,Y=2,Z=3)" and "(X=1,Y=2,Z=3,W=4)" (W 1 when absent); "(P=1,Y=2,R=3)".
  // The output is reset once the text is found; true when every required field was read.
  bool GetColor(const char16* section, const char16* key, uint8 (*out)[4], const WideString& fileName);
  bool GetVector2(const char16* section, const char16* key, float (*out)[2], const WideString& fileName);
  bool GetVector3(const char16* section, const char16* key, float (*out)[3], const WideString& fileName);
  bool GetVector4(const char16* section, const char16* key, float (*out)[4], const WideString& fileName);
  bool GetFloatTriple(const char16* section, const char16* key, float (*out)[3], const WideString& fileName);
  // Appends the tokens of the value to out.
  bool GetTokenArray(const char16* section, const char16* key, GrowableArray<WideString>* out,
                     const WideString& fileName);
  // Empties out, then every value of the key in file order; returns the count.
  int32 GetArray(const char16* section, const char16* key, GrowableArray<WideString>* out,
                 const WideString& fileName);

  // Setters (ini_writer.cpp): the file is found or created, then IniDocument::SetString.
  // Booleans are stored as "true" and "false", integers in decimal, floats and doubles as the
  // shortest text that reads back as the same value, colours (bits 16-23, 8-15, 0-7, 24-31)
  // as "(R=..,G=..,B=..,A=..)", vectors as "(X=..,Y=..)", "(X=..,Y=..,Z=..)" and
  // "(X=..,Y=..,Z=..,W=..)", rotations as "(P=..,Y=..,R=..)", and a list as its elements each
  // followed by ",". False, with nothing changed, when the file cannot be found or created or
  // the key is refused (IniDocument::SetString).
  bool SetString(const char16* section, const char16* key, const char16* value, const WideString& fileName);
  bool SetBool(const char16* section, const char16* key, bool value, const WideString& fileName);
  bool SetInt(const char16* section, const char16* key, int32 value, const WideString& fileName);
  bool SetFloat(const char16* section, const char16* key, float value, const WideString& fileName);
  bool SetDouble(const char16* section, const char16* key, double value, const WideString& fileName);
  bool SetColor(const char16* section, const char16* key, uint32 value, const WideString& fileName);
  bool SetVector2D(const char16* section, const char16* key, const float (&value)[2], const WideString& fileName);
  bool SetVector(const char16* section, const char16* key, const float (&value)[3], const WideString& fileName);
  bool SetRotation(const char16* section, const char16* key, const float (&value)[3], const WideString& fileName);
  bool SetVector4(const char16* section, const char16* key, const float (&value)[4], const WideString& fileName);
  bool SetListAsOneValue(const char16* section, const char16* key, const GrowableArray<WideString>& values,
                         const WideString& fileName);
  bool SetArray(const char16* section, const char16* key, const GrowableArray<WideString>& values,
                const WideString& fileName);
  // Removes every value of the key (retiring its command-line overrides); false when the file,
  // section or key is missing.
  bool RemoveKey(const char16* section, const char16* key, const WideString& fileName);

  // The section (created, with its file, when create is set), or null. Marks the document
  // changed unless the section is only read (create false, readOnly true).
  IniSection* FindSection(const char16* section, bool create, bool readOnly, const WideString& fileName);
  // Empties out and appends "key=value" for every entry in slot order.
  bool GetSection(const char16* section, GrowableArray<WideString>* out, const WideString& fileName);
  // Appends every section name (out not emptied).
  bool GetSectionNames(const WideString& fileName, GrowableArray<WideString>* out);
  // Empties out and collects, newest first, up to maxCount names of the form
  // "<name>:<qualifier>" (qualifier compared without case).
  bool GetSectionNamesByQualifier(const WideString& fileName, const WideString& qualifier,
                                  GrowableArray<WideString>* out, int32 maxCount);
  // Groups from a section's entries in order: an entry whose key starts with groupKeyPrefix
  // (without case) names a group (its value), added to out when absent; the entries that
  // follow whose keys start with memberKeyPrefix add their values to that group, until an
  // entry of neither kind. Nothing when the file or section is missing.
  void GetKeyGroupsAsNames(const char16* section, const char16* groupKeyPrefix, const char16* memberKeyPrefix,
                           HashMap<NameValue, GrowableArray<NameValue>>& out, const WideString& fileName);
  void GetKeyGroupsAsTexts(const char16* section, const char16* groupKeyPrefix, const char16* memberKeyPrefix,
                           HashMap<WideString, GrowableArray<WideString>>& out, const WideString& fileName);
  // Appends every file name held.
  void GetFileNames(GrowableArray<WideString>* out);
  // Whether the file holds the section (announced to ConfigSectionNameReadCallbacks).
  bool HasSection(const char16* section, const WideString& fileName);
  // Calls visit(key text, effective value) for every entry in slot order; false when the file
  // or section is missing.
  bool VisitSection(const Callback<void(const char16*, const char16*)>& visit, const char16* section,
                    const WideString& fileName);
  // Removes the section; the file is then written back, or deleted when no section is left
  // (neither while file operations are off, nor for a document never written back). False when the file or section is missing.
  bool RemoveSection(const char16* section, const WideString& fileName);
  // Removes, in memory only, every section whose name contains text (without case).
  bool RemoveSectionsContaining(const char16* text, const WideString& fileName);
  // The bytes the store and its documents take.
  int64 GetMemorySize();
  // A table of the bytes each file takes (in use and allocated), largest first, then a total
  // that adds the store's own storage.
  void DumpMemoryUsage(LogDevice& output);

  // The binary cache form: the files, both flags, the origin byte, then GlobalIniFileNames
  // 1 to 13 and 0. The stream's loading flag chooses the direction.
  void SerializeBinaryCache(SerialStream& stream);
  // Writes the cache of this store into fileName.
  void SaveBinaryCache(const char16* fileName);

  // The effective text of the key's most recent value, or null; no announcement and no lock:
  // for the thread that changes the store. Valid until the store changes.
  const WideString* LookupText(const char16* section, const char16* key, const WideString& fileName);

  // Calls use(text) with the effective text of the key's most recent value while no document
  // can be replaced; false, without calling it, on a miss. No announcement. use must not call
  // into the store.
  template <typename Use>
  bool ReadText(const char16* section, const char16* key, const WideString& fileName, Use&& use) {
    ReadScope scope(*this);
    const WideString* text = scope.FindText(section, key, fileName);
    if (text == nullptr) return false;
    use(*text);
    return true;
  }

  // Gives the held document the contents of fresh, which receives the ones replaced (to be
  // destroyed after): readers see the one or the other, never a document half replaced.
  void PublishDocument(IniDocument& held, IniDocument& fresh);
  // Every held document with its file name, in slot order, taken under the lock: a list that
  // stays valid while other threads add files.
  void GetDocuments(GrowableArray<WideString>* names, GrowableArray<IniDocument*>* documents);

  // One read under the store's read lock. A read whose file the store does not hold yet loads
  // it outside the lock and adds it holding the lock alone. A misnamed section found is
  // reported once the lock is released.
  class ReadScope {
   public:
    explicit ReadScope(IniStore& store);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    // The document of fileName, loaded when the file exists and the store lacks it; or null.
    IniDocument* Document(const WideString& fileName);
    // The section, or null (noting a misnamed section for the report).
    const IniSection* Section(const IniDocument* document, const char16* section);
    // LookupText under the lock.
    const WideString* FindText(const char16* section, const char16* key, const WideString& fileName);

   private:
    IniStore& store_;
    int32 shard_;
    WideString misnamedSection_;
    WideString misnamedOther_;
  };

 private:
  // A new document read from fileName, or null when the file does not exist and
  // createIfMissing is clear.
  std::unique_ptr<IniDocument> ReadNewDocument(const WideString& fileName, bool createIfMissing);
  // Adds document under fileName holding the lock alone. A document held already stays when
  // replace is clear; otherwise it is replaced and document receives it (to be destroyed after
  // the lock is released). Returns the document held afterwards.
  IniDocument* InsertDocument(const WideString& fileName, std::unique_ptr<IniDocument>& document, bool replace);

  // The held document of fileName, or null; under the lock, or on the thread that changes the
  // store.
  IniDocument* HeldDocument(const WideString& fileName);

  ShardedReadLock publishLock_;
  LookupHints<128> fileHints_;
};

// One row of IniStore::DumpMemoryUsage.
struct ConfigMemoryUsageRecord {
  WideString name;
  int64 inUse = 0;
  uint64 allocated = 0;
};
// Largest first: by bytes in use, then by bytes allocated.
void SortConfigMemoryUsage(GrowableArray<ConfigMemoryUsageRecord>& records);

// The process's store: null until InitializeConfigStore runs, never replaced afterwards.
extern IniStore* GlobalConfigStore;

// The file names under which the global configuration files were loaded (0 is the main
// configuration file), empty until then.
inline constexpr int32 kGlobalIniFileCount = 16;
extern WideString GlobalIniFileNames[kGlobalIniFileCount];

// A broadcast changes its list (its invocation count): a hook list nobody listens to is left
// alone, so that the threads that load files do not touch it. Hooks are added on the main
// thread while no other thread loads.
template <typename List, typename... Args>
inline void BroadcastIfListened(List& list, const Args&... args) {
  if (list.Count() > 0) list.Broadcast(args...);
}

// Broadcast once, when the store is ready.
CallbackList<void()>& ConfigReadyCallbacks();

// *out = false, then the store's GetBool; returns out.
bool* GlobalConfigGetBool(bool* out, const char16* section, const char16* key, const WideString& fileName);

}  // namespace keel

// Diagnostics of configuration: the recorder of every value, section and section name read
// (each distinct read kept once, names compared without case), the console commands that
// start, stop and dump the recorders, and the text dumps of the store and of one document.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/wide_string.h"

namespace keel {

class IniDocument;
class IniStore;
class LogDevice;

// kind 0: a value read (file, section, key); 1: a section read (file, section); 2: a section
// name read (file, section name).
struct StringTripleRecord {
  int32 kind = 0;
  WideString first;
  WideString second;
  WideString third;

  uint32 Hash() const;
  // Same kind and the three texts equal without case.
  friend bool operator==(const StringTripleRecord& a, const StringTripleRecord& b);
};

// Records every read announced while it exists, from whichever thread reads. At most one
// exists at a time.
class ConfigReadRecorder {
 public:
  ConfigReadRecorder();
  ~ConfigReadRecorder();
  ConfigReadRecorder(const ConfigReadRecorder&) = delete;
  ConfigReadRecorder& operator=(const ConfigReadRecorder&) = delete;

  void OnValueRead(const WideString& fileName, const char16* section, const char16* key);
  void OnSectionRead(const WideString& fileName, const char16* section);
  void OnSectionNameRead(const WideString& fileName, const WideString& sectionName);

  // A copy of what is recorded so far: reading threads may add to it meanwhile.
  HashSet<StringTripleRecord> Records() const;

 private:
  void Record(StringTripleRecord&& record);

  mutable Lock recordsLock_;
  HashSet<StringTripleRecord> records_;
};

ConfigReadRecorder* ActiveConfigReadRecorder();

// Stops the recorders that the console's start commands started and that still run, as the
// configuration store's stop does: a run's recorders end with it.
void StopCommandStartedRecorders();

// Writes every record, one line each, to <user state dir>ConfigReadLog.txt (and to the log
// at level 4 when the configuration channel passes it).
void DumpConfigReadRecord(const ConfigReadRecorder& recorder);

// The store's files (only those whose name without directory and extension is fileName, when
// given), their sections and values, one line each.
void DumpIniStore(IniStore& store, LogDevice& output, const char16* fileName);
// One document: a key with several values prints one numbered line per value.
void DumpIniDocument(const IniDocument& document, LogDevice& output);

}  // namespace keel

// The culture manager: the process-wide owner of the current text and format cultures, the
// per-group cultures, the default and invariant cultures and the cultures known by name.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/culture.h"

namespace keel {

class CultureManager;

struct GroupCultureEntry {
  NameValue group;
  CountedRef<Culture> culture;
};

struct GroupCultureName {
  NameValue group;
  WideString cultureName;
};

// The names of the cultures in use (also met as SavedCultureNames): what SaveCultureNames
// fills and ApplyCultureSelection applies again.
struct CultureSelection {
  WideString textCultureName;
  WideString formatCultureName;
  GrowableArray<GroupCultureName> groups;
};

// The lookups the manager forwards; the localization service answers them in a full build.
class CultureManagerBackend {
 public:
  explicit CultureManagerBackend(CultureManager* manager) : manager_(manager) {}

  // Makes the invariant culture current and default, and registers a culture mirroring it.
  bool InstallInvariantCulture();
  // A culture of that name; the invariant culture for an empty name nothing else answers.
  CountedRef<Culture> GetCultureByNameOrDefault(const WideString& name) const;
  // An empty name first, then the name of every known culture, each name once.
  GrowableArray<WideString> GetAllCultureNames() const;
  GrowableArray<WideString> GetCultureNameChain(const WideString& name) const;
  bool AcceptsCultureName(const WideString& name) const;

 private:
  CultureManager* manager_;
};

// Setters and readers may run on any thread: the culture references are guarded by the
// manager's lock, and readers get counted copies that keep a culture alive while they use it.
// cultureChanged is broadcast on the thread that changed a culture, outside that lock;
// listeners are added and removed while no culture changes.
class CultureManager {
 public:
  CultureManager();
  ~CultureManager();
  CultureManager(const CultureManager&) = delete;
  CultureManager& operator=(const CultureManager&) = delete;

  // The process-wide manager, created and initialised on first use. Using it after it was
  // destroyed at exit is a checked error. A call made while the initialisation runs on the
  // same thread gets the manager uninitialised; other threads wait for it.
  static CultureManager* Get();
  // Initialises this manager once (the step Get runs).
  void EnsureInitialized();
  bool IsInitialized() const { return isInitialized_.load(std::memory_order_acquire) != 0; }
  // Releases every culture, empties both lists and clears the initialised state.
  void Reset();

  CountedRef<Culture> GetTextCulture() const;
  CountedRef<Culture> GetFormatCulture() const;
  CountedRef<Culture> GetDefaultTextCulture() const;
  CountedRef<Culture> GetDefaultFormatCulture() const;
  CountedRef<Culture> GetInvariantCulture() const;

  CountedRef<Culture> GetCulture(const WideString& name) const;
  // The culture of the group's first entry, else the text culture; a null one is a checked
  // error.
  CountedRef<Culture> GetCultureForGroup(const NameValue& group) const;
  // The first known culture whose name matches, or null.
  CountedRef<Culture> FindCachedCulture(const WideString& name) const;
  GrowableArray<WideString> GetAllCultureNames() const;
  GrowableArray<WideString> GetCultureNameChain(const WideString& name) const;
  bool AcceptsCultureName(const WideString& name) const;
  // The cultures of the names, in order; with includeRelated every known culture whose name
  // chain holds one of the names.
  GrowableArray<CountedRef<Culture>> FindCulturesForNames(const GrowableArray<WideString>& names,
                                                          bool includeRelated) const;
  // The cultures of the culture folders with table files under the directories (as
  // FindCulturesForNames finds them); out's earlier content is released.
  void GetAvailableCultures(const GrowableArray<WideString>& directories,
                            GrowableArray<CountedRef<Culture>>& out, bool includeRelated) const;

  // Appends a culture mirroring the source's culture to the known cultures.
  void AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded> source);

  // Each looks the culture up, changes and broadcasts only when a found culture differs, and
  // reports whether the fields now hold the looked-up culture (false when none was found).
  bool SetCulture(const WideString& name);  // text and format; group cultures emptied
  bool SetTextCulture(const WideString& name);
  bool SetTextAndFormatCulture(const WideString& name);
  bool SetFormatCulture(const WideString& name);
  bool SetGroupCulture(const NameValue& group, const WideString& name);
  // All three kinds in one pass with one broadcast at most; names that find nothing are
  // skipped.
  void ApplyCultureSelection(const CultureSelection& selection);
  // The names of the text and format cultures and of every group's culture, in group order;
  // out's old group entries are dropped, its block kept when large enough. An initialised
  // manager always has both cultures: a missing one is a checked error.
  void SaveCultureNames(CultureSelection& out) const;

  CallbackList<void()>& CultureChanged() { return cultureChanged_; }
  // Whether a change advances the text revision before the listeners run (the default). The
  // localization binding turns it off: its listener loads and advances once itself.
  void SetAdvancesRevisionOnChange(bool advances) {
    advancesRevision_.store(advances, std::memory_order_release);
  }

 private:
  friend class CultureManagerBackend;

  void BroadcastIf(bool changed);
  // The shared step of the four culture setters: the looked-up culture into the chosen fields.
  bool StoreCulture(const WideString& name, bool text, bool format, bool clearGroups);

  std::atomic<uint8> isInitialized_{0};
  CallbackList<void()> cultureChanged_;
  std::atomic<bool> advancesRevision_{true};
  CultureManagerBackend* backend_;
  mutable Lock lock_;  // guards the references and lists below
  CountedRef<Culture> textCulture_;
  CountedRef<Culture> formatCulture_;
  GrowableArray<GroupCultureEntry> groupCultures_;
  CountedRef<Culture> defaultTextCulture_;
  CountedRef<Culture> defaultFormatCulture_;
  CountedRef<Culture> invariantCulture_;
  GrowableArray<CountedRef<Culture>> cultures_;
};

// Whether the process-wide manager exists and is initialised; never initialises it.
bool IsCultureManagerInitialized();

// The name chain of the process-wide manager's text culture, the culture kept alive while it is
// asked. Returns out.
GrowableArray<WideString>* CurrentCultureNameChain(GrowableArray<WideString>* out);

// Culture names are used as they are written.
WideString CanonicalCultureName(const WideString& name);

}  // namespace keel

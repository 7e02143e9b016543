/*
 * Answers allow or refuse from three inputs: the included set, the excluded set and the block
 * counter. Names are looked up whole by hash, while paths are compared with the entries one by
 * one, since a prefix match cannot use the hash. In both, exclusion wins over inclusion.
 */
#include "keel/strings/name_filter.h"

#include "keel/base/check.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

TextSpan SpanOf(const WideString& text) { return TextSpan(text.Chars(), text.Len()); }

bool Holds(const HashSet<WideString>& set, TextSpan name) {
  // The set is keyed by WideString, so each lookup builds one from the span.
  return set.LookupId(WideString(name.data, name.length)) != -1;
}

// Calls test on each entry in slot order until it answers true; whether one did.
template <typename Test>
bool AnyEntry(const HashSet<WideString>& set, Test&& test) {
  const int32 count = set.Count();
  for (const WideString& entry : set) {
    if (!KEEL_ENSURE_MSG(set.Count() == count, "a name filter changed while it was read")) return false;
    if (test(SpanOf(entry))) return true;
  }
  return false;
}

}  // namespace

bool NameFilter::Covers(TextSpan entry, TextSpan path) {
  if (entry.length > path.length) return false;
  if (entry.length > 0 && StringCompareNoCaseN(entry.data, path.data, static_cast<uint64>(entry.length)) != 0) {
    return false;
  }
  // The lengths are compared first, so the index is inside the path when it is read. For "a/dev"
  // and "a/devices" unit 5 is "i", so the entry does not cover the path.
  return entry.length == path.length || path.data[entry.length] == u'/';
}

bool NameFilter::IsNameAllowed(TextSpan name) const {
  if (blockCount > 0) return false;
  if (includedNames.IsEmpty() && excludedNames.IsEmpty()) return true;
  if (!includedNames.IsEmpty() && !Holds(includedNames, name)) return false;
  return !Holds(excludedNames, name);
}

bool NameFilter::IsNameAllowed(const NameValue& name) const {
  const WideString text = name.ToString();
  return IsNameAllowed(SpanOf(text));
}

bool NameFilter::IsPathAllowed(TextSpan path, bool allowParentOfIncluded) const {
  if (!includedNames.IsEmpty() &&
      !AnyEntry(includedNames, [&](TextSpan entry) {
        // The reversed call accepts directories above an entry: "a" covers "a/b".
        return Covers(entry, path) || (allowParentOfIncluded && Covers(path, entry));
      })) {
    return false;
  }
  if (AnyEntry(excludedNames, [&](TextSpan entry) { return Covers(entry, path); })) return false;
  return blockCount < 1;
}

bool NameFilter::IsPathAllowed(const NameValue& path, bool allowParentOfIncluded) const {
  const WideString text = path.ToString();
  return IsPathAllowed(SpanOf(text), allowParentOfIncluded);
}

}  // namespace keel

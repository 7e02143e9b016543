// TextSnapshot: what a holder keeps of a text to notice later that the text changed: its data,
// its two revision numbers and its flags.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/text/values/localized_text.h"

namespace keel {

class TextSnapshot {
 public:
  // The all-zero snapshot: no data, revisions and flags 0.
  TextSnapshot() = default;
  // The revisions are taken only from a text with characters that is not culture-invariant.
  explicit TextSnapshot(const LocalizedText& text);

  // The same data, revisions and flags (the text brought up to date first).
  bool IsSameText(const LocalizedText& text) const;
  // The same revisions and an equal display string.
  bool IsSameDisplayString(const LocalizedText& text) const;

  const CountedRef<TextData>& GetData() const { return data_; }
  uint16 GetGlobalRevision() const { return globalRevision_; }
  uint16 GetLocalRevision() const { return localRevision_; }
  uint32 GetFlags() const { return flags_; }

 private:
  CountedRef<TextData> data_;
  uint16 globalRevision_ = 0;
  uint16 localRevision_ = 0;
  uint32 flags_ = 0;
};

}  // namespace keel

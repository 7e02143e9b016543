// Text snapshots.
#include "keel/text/values/text_snapshot.h"

namespace keel {

TextSnapshot::TextSnapshot(const LocalizedText& text)
    : data_(text.GetData()),
      globalRevision_(text.GetGlobalRevision()),
      localRevision_(text.GetDisplayStringRevision()),
      flags_(text.GetFlags()) {}

bool TextSnapshot::IsSameText(const LocalizedText& text) const {
  RebuildTextIfStale(text);
  if (data_.IsEmpty() || !(data_ == text.GetData())) return false;
  return text.GetGlobalRevision() == globalRevision_ &&
         text.GetDisplayStringRevision() == localRevision_ && text.GetFlags() == flags_;
}

bool TextSnapshot::IsSameDisplayString(const LocalizedText& text) const {
  RebuildTextIfStale(text);
  if (text.GetGlobalRevision() != globalRevision_ ||
      text.GetDisplayStringRevision() != localRevision_ || data_.IsEmpty()) {
    return false;
  }
  return WideString::Equals(text.ToString(), data_->GetDisplayString(), false);
}

}  // namespace keel

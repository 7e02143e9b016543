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
  // Read as they are: a second rebuild, after one string was read, would read the strings the
  // text is made of, and the one read first could leave the thread's protected reads.
  return WideString::Equals(text.GetDisplayStringAsIs(), data_->GetDisplayString(), false);
}

}  // namespace keel

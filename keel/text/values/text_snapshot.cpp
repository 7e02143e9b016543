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
  // Read as they are, each display string once: a second rebuild, after one string was read,
  // would read the strings the text is made of, and a second read of one display string could
  // give a newer string and end the reference of the first.
  const DisplayString::InnerReads inner;
  const DisplayString& shown = text.GetData()->GetDisplayStringObject();
  const DisplayString& kept = data_->GetDisplayStringObject();
  if (&shown == &kept) return true;
  return WideString::Equals(shown.Get(), kept.Get(), false);
}

}  // namespace keel

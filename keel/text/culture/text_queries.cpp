// Text queries over the text's data and the localization service.
#include "keel/text/culture/text_queries.h"

#include "keel/base/check.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/text_data.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

// Reads a text's strings through its data: the shared display string comes after a rebuild, the
// source string by reference.
CountedRef<DisplayString> GetSharedDisplayString(const LocalizedText& text) {
  RebuildTextIfStale(text);
  CountedRef<DisplayString> display = text.GetData()->GetSharedDisplayStringRef();
  KEEL_CHECK_MSG(!display.IsEmpty(), "the text has no shared display string");
  return display;
}

const WideString& GetSourceStringOrDisplayString(const LocalizedText& text) {
  const WideString* source = text.GetData()->GetSourceRecord().GetSourceString();
  // A null pointer leads to the display string; a source string that is merely empty is still
  // returned.
  return source != nullptr ? *source : text.ToString();
}

}  // namespace keel

// Lookups between texts and their identities.
#include "keel/text/values/keyed_text_lookup.h"

#include "keel/text/localization/localization_service.h"

namespace keel {

bool FindLocalizedText(const PooledTextKey& textNamespace, const PooledTextKey& key,
                       LocalizedText& out, const WideString* source) {
  CountedRef<DisplayString> display =
      GetLocalizationService()->FindDisplayString(textNamespace, key, source);
  if (display.IsEmpty()) return false;
  // Reached only after a successful lookup, which is what keeps out unchanged on failure. Without
  // a source the text gets an empty source string.
  out = LocalizedText::MakeKeyedFromDisplayString(source != nullptr ? *source : WideString(),
                                                  std::move(display));
  return true;
}

namespace {

// The namespace and key of the text's registered display string; false when it has none.
bool FindRegisteredIdentity(const LocalizedText& text, WideString& textNamespace, WideString& key) {
  // The counted reference keeps the display string alive while the service searches by its raw
  // pointer.
  const CountedRef<DisplayString> display = text.GetData()->GetSharedDisplayStringRef();
  return !display.IsEmpty() &&
         GetLocalizationService()->FindTextIdentityOfDisplayString(display.Get(), textNamespace, key);
}

}  // namespace

std::optional<WideString> FindTextKeyOfText(const LocalizedText& text) {
  WideString textNamespace;
  WideString key;
  if (!FindRegisteredIdentity(text, textNamespace, key)) return std::nullopt;
  return key;
}

std::optional<WideString> FindTextNamespaceOfText(const LocalizedText& text) {
  WideString textNamespace;
  WideString key;
  // No value means unregistered; a registered identity whose namespace is empty still returns a
  // value, the empty string.
  if (!FindRegisteredIdentity(text, textNamespace, key)) return std::nullopt;
  return textNamespace;
}

// Keeps the address of t, not a copy, so t must outlive the record. The flags are recorded even on
// the early returns, which leave found at 0.
TextIdentityInfo::TextIdentityInfo(const LocalizedText& t) : text(&t), flags(t.GetFlags()) {
  if (GetTextIdentityTrackingMode() == 0 || t.IsEmpty()) return;
  // Done before the display string is taken, so the lookup uses the one the text holds after the
  // rebuild.
  RebuildTextIfStale(t);
  const CountedRef<DisplayString> display = t.GetData()->GetSharedDisplayStringRef();
  if (display.IsEmpty()) return;
  found = GetLocalizationService()->FindTextIdentityOfDisplayString(display.Get(), textNamespace, key)
              ? 1
              : 0;
}

}  // namespace keel

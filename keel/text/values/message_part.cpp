/*
 * Gives message parts their display text and activation, and holds the three slots through which
 * the rest of the program can step in. The slots are read at different times: the launch slot when
 * a part is constructed, the name slot when a named part is activated, the reference slot at each
 * request. A provider installed later therefore reaches existing named parts but leaves existing
 * launch targets as they are.
 */
#include "keel/text/values/message_part.h"

#include "keel/base/check.h"
#include "keel/platform/launch_target.h"

namespace keel {

CountedRef<MessagePart, RefMode::kSingleThreaded> MessagePart::SetActivationCallback(Callback<void()> callback) {
  activation_ = std::move(callback);
  return ToCountedRef();
}

// True means that a callback was bound and run, not that it had an effect: a named part whose name
// no provider accepts still gives true.
bool MessagePart::Activate() const {
  if (!activation_.IsBound()) return false;
  activation_.ExecuteIfBound();
  return true;
}

Callback<void()> BindTextCallback(TextCallbackFunction function, const WideString& payload) {
  KEEL_CHECK_MSG(function != nullptr, "a text callback needs a function");
  // The lambda captures its own copy of payload, so the callback does not depend on the caller's
  // string.
  return Callback<void()>::BindLambda(
      BoundFunction<void()>([function, payload] { function(payload); }));
}

NamedMessagePart::NamedMessagePart(WideString name, const LocalizedText& displayText)
    : name_(std::move(name)) {
  // Reads name_ because the parameter has already been moved from.
  displayText_ = displayText.IsEmpty() ? LocalizedText::FromStringCopy(name_) : displayText;
  activation_ = BindTextCallback(&ActivateNamedTarget, name_);
}

LaunchMessagePart::LaunchMessagePart(const WideString& target, const LocalizedText& displayText) {
  LaunchTextProvider* provider = GetPartTextProviderSlot()->Usable();
  target_ = provider != nullptr && provider->IsEnabled() ? provider->Transform(target) : target;
  displayText_ = displayText.IsEmpty() ? LocalizedText::FromPlainString(WideString(kLaunchPartText))
                                       : displayText;
  // Binds the stored target_, so a provider's rewritten target is what gets launched.
  activation_ = BindTextCallback(&LaunchTargetText, target_);
}

ThreeStringMessagePart::ThreeStringMessagePart(WideString first, WideString second, WideString third)
    : first_(std::move(first)), second_(std::move(second)), third_(std::move(third)) {}

TextOrProvider& TextOrProvider::Resolve() {
  auto* instance = provider.GetInstance();
  // When the provider is unbound or cannot run, text keeps its last value.
  if (instance != nullptr && instance->IsSafeToExecute()) text = instance->Execute();
  return *this;
}

DynamicTextMessagePart::DynamicTextMessagePart(TextOrProvider& text) : text_(text.Resolve()) {
  displayText_ = text_.text;
}

const LocalizedText& DynamicTextMessagePart::GetDisplayText() const { return text_.Resolve().text; }

ProviderSlot<TargetReferenceProvider>* GetActivationProviderSlot() {
  // A local static is constructed at the first call, so the slot is ready even for a caller that
  // runs during static initialization.
  static ProviderSlot<TargetReferenceProvider> slot;
  return &slot;
}

ProviderSlot<LaunchTextProvider>* GetPartTextProviderSlot() {
  static ProviderSlot<LaunchTextProvider> slot;
  return &slot;
}

ProviderSlot<NamedTargetProvider>* GetCallbackProviderSlot() {
  static ProviderSlot<NamedTargetProvider> slot;
  return &slot;
}

void ActivateNamedTarget(WideString name) {
  NamedTargetProvider* provider = GetCallbackProviderSlot()->Usable();
  if (provider != nullptr && provider->Accept(name)) provider->Handle(name);
}

NamedTargetRef MakeNamedTargetReference(const NameValue& key) {
  TargetReferenceProvider* provider = GetActivationProviderSlot()->Usable();
  if (provider != nullptr && provider->IsEnabled()) return provider->Make(key);
  return MakeCounted<NamedTarget, RefMode::kSingleThreaded>(key);
}

void LaunchTargetText(WideString target) { LaunchExternalTarget(target.Chars()); }

}  // namespace keel

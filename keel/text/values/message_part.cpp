#include "keel/text/values/message_part.h"

#include "keel/base/check.h"
#include "keel/platform/launch_target.h"

namespace keel {

CountedRef<MessagePart, RefMode::kSingleThreaded> MessagePart::SetActivationCallback(Callback<void()> callback) {
  activation_ = std::move(callback);
  return ToCountedRef();
}

bool MessagePart::Activate() const {
  if (!activation_.IsBound()) return false;
  activation_.ExecuteIfBound();
  return true;
}

Callback<void()> BindTextCallback(TextCallbackFunction function, const WideString& payload) {
  KEEL_CHECK_MSG(function != nullptr, "a text callback needs a function");
  return Callback<void()>::BindLambda(
      BoundFunction<void()>([function, payload] { function(payload); }));
}

NamedMessagePart::NamedMessagePart(WideString name, const LocalizedText& displayText)
    : name_(std::move(name)) {
  displayText_ = displayText.IsEmpty() ? LocalizedText::FromStringCopy(name_) : displayText;
  activation_ = BindTextCallback(&ActivateNamedTarget, name_);
}

LaunchMessagePart::LaunchMessagePart(const WideString& target, const LocalizedText& displayText) {
  const LaunchTextProvider& provider = GetLaunchTextProvider();
  const bool usable = provider.count != 0 && provider.enabled != nullptr && provider.transform != nullptr;
  target_ = usable && provider.enabled() ? provider.transform(target) : target;
  displayText_ = displayText.IsEmpty() ? LocalizedText::FromPlainString(WideString(kLaunchPartText))
                                       : displayText;
  activation_ = BindTextCallback(&LaunchTargetText, target_);
}

ThreeStringMessagePart::ThreeStringMessagePart(WideString first, WideString second, WideString third)
    : first_(std::move(first)), second_(std::move(second)), third_(std::move(third)) {}

NamedTargetProvider& GetNamedTargetProvider() {
  static NamedTargetProvider provider;
  return provider;
}

LaunchTextProvider& GetLaunchTextProvider() {
  static LaunchTextProvider provider;
  return provider;
}

void ActivateNamedTarget(WideString name) {
  const NamedTargetProvider& provider = GetNamedTargetProvider();
  if (provider.count != 0 && provider.accept != nullptr && provider.handle != nullptr &&
      provider.accept(name)) {
    provider.handle(name);
  }
}

void LaunchTargetText(WideString target) { LaunchExternalTarget(target.Chars()); }

}  // namespace keel

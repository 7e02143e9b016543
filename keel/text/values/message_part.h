// MessagePart: one piece of a composite message, with its display text and, for some kinds,
// what activating the piece does (hand a name to the installed handler, launch a target);
// the kinds the library holds, the provider slots they consult and named target references.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// Messages and their parts are built, combined and logged on one thread.
class MessagePart : public WeakSelfReference<MessagePart, RefMode::kSingleThreaded> {
 public:
  static constexpr int32 kNamedKind = 1;
  static constexpr int32 kLaunchKind = 2;
  static constexpr int32 kThreeStringKind = 3;
  static constexpr int32 kTextKind = 4;
  static constexpr int32 kSeverityKind = 5;
  static constexpr int32 kCallbackKind = 6;
  static constexpr int32 kDynamicTextKind = 7;
  static constexpr int32 kNameKind = 8;
  static constexpr int32 kStringKind = 9;

  MessagePart() = default;
  virtual ~MessagePart() = default;
  MessagePart(const MessagePart&) = delete;
  MessagePart& operator=(const MessagePart&) = delete;

  virtual int32 GetKind() const = 0;
  virtual const LocalizedText& GetDisplayText() const { return displayText_; }
  // Runs the activation; false for a part without one.
  bool Activate() const;
  bool HasActivation() const { return activation_.IsBound(); }
  // Replaces the activation (an unbound callback leaves the part without one); returns a
  // reference to the part, which must be held through a MessagePartRef.
  CountedRef<MessagePart, RefMode::kSingleThreaded> SetActivationCallback(Callback<void()> callback);

 protected:
  Callback<void()> activation_;
  LocalizedText displayText_;
};

using MessagePartRef = CountedRef<MessagePart, RefMode::kSingleThreaded>;

// The activation of a text part: function(payload copy) when it runs.
using TextCallbackFunction = void (*)(WideString payload);
// A null function is a checked error.
Callback<void()> BindTextCallback(TextCallbackFunction function, const WideString& payload);

// Activation with a name: shows the installed handler the name.
class NamedMessagePart final : public MessagePart {
 public:
  // An empty display text shows the name.
  NamedMessagePart(WideString name, const LocalizedText& displayText);
  int32 GetKind() const override { return kNamedKind; }
  const WideString& Name() const { return name_; }

 private:
  WideString name_;
};

// Activation that launches a target (a web address, a file) with the desktop's opener.
class LaunchMessagePart final : public MessagePart {
 public:
  // The target passes the launch provider first when it is usable; an empty display text
  // shows a fixed text.
  LaunchMessagePart(const WideString& target, const LocalizedText& displayText);
  int32 GetKind() const override { return kLaunchKind; }
  const WideString& Target() const { return target_; }

 private:
  WideString target_;
};

class ThreeStringMessagePart final : public MessagePart {
 public:
  ThreeStringMessagePart(WideString first, WideString second, WideString third);
  int32 GetKind() const override { return kThreeStringKind; }
  const WideString& First() const { return first_; }
  const WideString& Second() const { return second_; }
  const WideString& Third() const { return third_; }

 private:
  WideString first_;
  WideString second_;
  WideString third_;
};

// A part that carries a callback of its own (not its activation) beside its display text, a
// second text and a flag, for the code that shows the message to run.
class CallbackMessagePart final : public MessagePart {
 public:
  CallbackMessagePart(const LocalizedText& displayText, const LocalizedText& secondText,
                      const Callback<void()>& callback, uint8 flag)
      : callback_(callback), secondText_(secondText), flag_(flag) {
    displayText_ = displayText;
  }
  int32 GetKind() const override { return kCallbackKind; }
  const Callback<void()>& GetCallback() const { return callback_; }
  const LocalizedText& GetSecondText() const { return secondText_; }
  uint8 GetFlag() const { return flag_; }

 private:
  Callback<void()> callback_;
  LocalizedText secondText_;
  uint8 flag_;
};

// A text that a bound provider may recompute.
struct TextOrProvider {
  LocalizedText text;
  uint8 flag = 0;  // carried with the value
  Callback<LocalizedText()> provider;

  // With a provider that is bound and can run, text becomes what it gives now.
  TextOrProvider& Resolve();
};

// A part whose display text is its provider's text as of each read.
class DynamicTextMessagePart final : public MessagePart {
 public:
  // Resolves text in place, then keeps a copy of it.
  explicit DynamicTextMessagePart(TextOrProvider& text);
  int32 GetKind() const override { return kDynamicTextKind; }
  // Resolves again: valid until the next read.
  const LocalizedText& GetDisplayText() const override;

 private:
  mutable TextOrProvider text_;
};

// A part that shows a name as a plain text.
class NameMessagePart final : public MessagePart {
 public:
  explicit NameMessagePart(const NameValue& name) : name_(name) {
    displayText_ = LocalizedText::FromConvertedString(name);
  }
  int32 GetKind() const override { return kNameKind; }
  const NameValue& Name() const { return name_; }

 private:
  NameValue name_;
};

// A part that carries a string and shows nothing.
class StringMessagePart final : public MessagePart {
 public:
  explicit StringMessagePart(const WideString& string) : string_(string) {}
  int32 GetKind() const override { return kStringKind; }
  const WideString& String() const { return string_; }

 private:
  WideString string_;
};

// The fixed display text of a launch part without one.
inline constexpr const char16* kLaunchPartText = u"Open";

// A provider slot, filled elsewhere in the program: the provider and the number of providers
// registered. A user asks the provider only when the slot is usable (a count other than 0 and
// a provider) and the provider agrees; otherwise it goes on without one. Read without a lock.
template <typename Provider>
struct ProviderSlot {
  Provider* provider = nullptr;
  int32 count = 0;

  Provider* Usable() const { return count != 0 ? provider : nullptr; }
};

// Takes the names of activated named parts that it accepts.
class NamedTargetProvider {
 public:
  virtual ~NamedTargetProvider() = default;
  virtual bool Accept(const WideString& name) = 0;
  virtual void Handle(const WideString& name) = 0;
};

// Rewrites the targets of launch parts while it is enabled.
class LaunchTextProvider {
 public:
  virtual ~LaunchTextProvider() = default;
  virtual bool IsEnabled() = 0;
  virtual WideString Transform(const WideString& target) = 0;
};

// What a named target reference stands for. The library's own kind holds only the key; a
// provider may hand out objects of its own kinds.
class NamedTarget : public WeakSelfReference<NamedTarget, RefMode::kSingleThreaded> {
 public:
  explicit NamedTarget(const NameValue& key) : key_(key) {}
  virtual ~NamedTarget() = default;
  const NameValue& Key() const { return key_; }

 private:
  NameValue key_;
};

using NamedTargetRef = CountedRef<NamedTarget, RefMode::kSingleThreaded>;

// Makes the objects behind named target references while it is enabled.
class TargetReferenceProvider {
 public:
  virtual ~TargetReferenceProvider() = default;
  virtual bool IsEnabled() = 0;
  virtual NamedTargetRef Make(const NameValue& key) = 0;
};

// The slots of the three providers: the reference maker that activation consults, the launch
// target rewriter that the launch part's constructor consults, and the name handler of the
// named parts' activation.
ProviderSlot<TargetReferenceProvider>* GetActivationProviderSlot();
ProviderSlot<LaunchTextProvider>* GetPartTextProviderSlot();
ProviderSlot<NamedTargetProvider>* GetCallbackProviderSlot();

// The enabled reference provider's reference for the key, else a new object of the library's
// own kind holding the key.
NamedTargetRef MakeNamedTargetReference(const NameValue& key);

// What activation runs: the name goes to the named-target provider when it accepts it; the
// target goes to the desktop's opener (LaunchExternalTarget).
void ActivateNamedTarget(WideString name);
void LaunchTargetText(WideString target);

}  // namespace keel

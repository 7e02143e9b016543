// TextKeyAssigner: gives a text a namespace and a key when it goes out of scope, while the
// host tracks text identities, so the text then shows its identity's shared display string.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// The target must outlive the assigner. Nothing is assigned while the tracking mode is 0,
// when enabled is false, or when flags carry LocalizedText::kFlagKeyedLiteral; the target's
// flags are never changed.
class TextKeyAssigner {
 public:
  TextKeyAssigner(LocalizedText* target, WideString textNamespace, WideString key, uint32 flags,
                  bool enabled = true)
      : target_(target),
        enabled_(enabled),
        textNamespace_(std::move(textNamespace)),
        key_(std::move(key)),
        flags_(flags) {}
  ~TextKeyAssigner();
  TextKeyAssigner(const TextKeyAssigner&) = delete;
  TextKeyAssigner& operator=(const TextKeyAssigner&) = delete;

 private:
  LocalizedText* target_;
  bool enabled_;
  WideString textNamespace_;
  WideString key_;
  uint32 flags_;
};

}  // namespace keel

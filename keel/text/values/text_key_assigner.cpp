// The key assigner.
#include "keel/text/values/text_key_assigner.h"

#include "keel/base/check.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/text_source_records.h"

namespace keel {

// Does the assigner's work at scope exit: the target is replaced by a text over the display string
// that the localization service finds or adds for the namespace and key, with the target's flags
// carried over.
TextKeyAssigner::~TextKeyAssigner() {
  if (GetTextIdentityTrackingMode() == 0 || !enabled_ ||
      (flags_ & LocalizedText::kFlagKeyedLiteral) != 0) {
    return;
  }
  // Checked after the early return, so a null target fails only when a key would really be
  // assigned.
  KEEL_CHECK_MSG(target_ != nullptr, "a key assigner without its text");
  const DisplayString::InnerReads inner;  // the assigner's read, not the caller's
  const TextData& data = *target_->GetData();
  const WideString* recordSource = data.GetSourceRecord().GetSourceString();
  // Copied, because the pointer leads into data the target may release when it is reassigned
  // below.
  WideString source = recordSource != nullptr ? *recordSource : data.GetDisplayString();
  CountedRef<DisplayString> display = GetLocalizationService()->FindOrAddDisplayString(
      PooledTextKey(textNamespace_), PooledTextKey(key_), &source);
  *target_ = LocalizedText::FromTextData(
      MakeCounted<SharedDisplayTextData<StringTextSource>>(std::move(display),
                                                           StringTextSource(std::move(source))),
      target_->GetFlags());
}

}  // namespace keel

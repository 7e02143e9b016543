// TextData: the shared object behind a LocalizedText, a display string and the embedded
// source record; the generated form owns its display string, the shared form shows one that
// others (the localization service) hold too, and a form without one finds it at each read.
#pragma once

#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

class TextData {
 public:
  virtual ~TextData() = default;
  TextData(const TextData&) = delete;
  TextData& operator=(const TextData&) = delete;

  // Without bringing the text up to date (LocalizedText::ToString does).
  const WideString& GetDisplayString() const { return GetDisplayStringObject().Get(); }
  // The data's own or shared display string; data made without one finds the one it shows at
  // each read.
  DisplayString& GetDisplayStringObject() const {
    return display_ != nullptr ? *display_ : FindDisplayString();
  }
  // The display string when others may hold it too (keyed texts); null for a display string
  // the data owns.
  virtual CountedRef<DisplayString> GetSharedDisplayStringRef() const = 0;
  virtual const TextSourceRecord& GetSourceRecord() const = 0;
  virtual TextSourceRecord& GetMutableSourceRecord() = 0;

  uint16 GetGlobalRevision() const { return GetSourceRecord().GetRevision(); }
  // How many texts deep this one nests (the record's depth, kept when the data is made).
  int32 GetNestingDepth() const { return nestingDepth_; }
  // The display string's change counter (GetDisplayStringRevision).
  uint16 GetLocalRevision() const {
    return GetLocalizationService()->GetDisplayStringRevision(GetDisplayStringObject());
  }

 protected:
  // display null: the data finds its display string at each read (FindDisplayString).
  explicit TextData(DisplayString* display) : display_(display) {}
  // The display string that data made without one shows now; it must outlive the read, held
  // by others than the caller.
  virtual DisplayString& FindDisplayString() const {
    KEEL_CHECK_MSG(false, "text data without a display string");
    return *display_;
  }
  void SetNestingDepth(int32 depth) { nestingDepth_ = static_cast<uint8>(depth < 255 ? depth : 255); }

 private:
  DisplayString* display_;
  uint8 nestingDepth_ = 1;
};

// Made by the routines that generate a display string: one allocation with its controller.
template <typename R>
class GeneratedTextData final : public TextData {
 public:
  GeneratedTextData(R&& record, WideString display)
      : TextData(&own_), own_(std::move(display)), record_(std::move(record)) {
    SetNestingDepth(record_.GetNestingDepth());
  }

  CountedRef<DisplayString> GetSharedDisplayStringRef() const override { return nullptr; }
  const TextSourceRecord& GetSourceRecord() const override { return record_; }
  TextSourceRecord& GetMutableSourceRecord() override { return record_; }
  const R& GetRecord() const { return record_; }

 private:
  DisplayString own_;
  R record_;
};

// Shows a display string held elsewhere too: keyed texts and the shared empty text.
template <typename R>
class SharedDisplayTextData final : public TextData {
 public:
  SharedDisplayTextData(CountedRef<DisplayString> shared, R&& record)
      : TextData(shared.Get()), shared_(std::move(shared)), record_(std::move(record)) {
    KEEL_CHECK_MSG(!shared_.IsEmpty(), "text data without a display string");
    SetNestingDepth(record_.GetNestingDepth());
  }

  CountedRef<DisplayString> GetSharedDisplayStringRef() const override { return shared_; }
  const TextSourceRecord& GetSourceRecord() const override { return record_; }
  TextSourceRecord& GetMutableSourceRecord() override { return record_; }
  const R& GetRecord() const { return record_; }

 private:
  CountedRef<DisplayString> shared_;
  R record_;
};

}  // namespace keel

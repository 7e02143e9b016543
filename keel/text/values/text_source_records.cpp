// The string, transform and generator records.
#include "keel/text/values/text_source_records.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/text/values/text_constants.h"

namespace keel {

void TextSourceRecord::GetFormatData(const LocalizedText&, GrowableArray<TextFormatData>&) const {}

bool TextSourceRecord::GetNumberData(TextNumberData&) const { return false; }

bool TextSourceRecord::WriteLiteral(WideString&, const CountedRef<DisplayString>&) const {
  return false;
}

bool StringTextSource::WriteLiteral(WideString& out,
                                    const CountedRef<DisplayString>& displayString) const {
  if (displayString.IsEmpty()) return false;
  WideString textNamespace;
  WideString key;
  if (!GetLocalizationService()->FindTextIdentityOfDisplayString(displayString.Get(), textNamespace,
                                                                 key)) {
    return false;
  }
  out.AppendUnits(kKeywordKeyedWithNamespace, 9);
  out.AppendChar(u'(');
  AppendQuotedLiteral(out, textNamespace);
  out.AppendUnits(u", ", 2);
  AppendQuotedLiteral(out, key);
  out.AppendUnits(u", ", 2);
  AppendQuotedLiteral(out, source_);
  out.AppendChar(u')');
  return true;
}

bool TransformTextSource::WriteLiteral(WideString& out, const CountedRef<DisplayString>&) const {
  if (transform_ != kToLower && transform_ != kToUpper) return false;
  out.AppendUnits(transform_ == kToLower ? kKeywordToLower : kKeywordToUpper, 14);
  out.AppendChar(u'(');
  source_.ExportToString(out, true);
  out.AppendChar(u')');
  return true;
}

WideString StringTextSource::BuildDisplayString() const {
  KEEL_CHECK_MSG(false, "a string text is asked to build its display string");
  return WideString();
}

WideString TransformTextSource::Apply(const WideString& text, uint8 transform) {
  switch (transform) {
    case kToLower:
      return text.ToLower();
    case kToUpper:
      return text.ToUpper();
    default:
      return WideString();
  }
}

bool TransformTextSource::IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const {
  const auto& o = static_cast<const TransformTextSource&>(other);
  return transform_ == o.transform_ && source_.IdenticalTo(o.source_, compareFlags);
}

WideString TransformTextSource::BuildDisplayString() const {
  return Apply(source_.ToString(), transform_);
}

WideString TransformTextSource::BuildSourceString() const {
  RebuildTextIfStale(source_);
  return Apply(source_.GetData()->GetSourceRecord().BuildSourceString(), transform_);
}

WideString GeneratorTextSource::BuildDisplayString() const {
  return generator_.IsEmpty() ? WideString() : generator_->GetDisplayString();
}

WideString GeneratorTextSource::BuildSourceString() const {
  return generator_.IsEmpty() ? WideString() : generator_->GetSourceString();
}

namespace {
std::atomic<TextGeneratorFactories*> g_generatorFactories{nullptr};
}  // namespace

void SetTextGeneratorFactories(TextGeneratorFactories* factories) {
  g_generatorFactories.store(factories, std::memory_order_release);
}

TextGeneratorFactories* GetTextGeneratorFactories() {
  return g_generatorFactories.load(std::memory_order_acquire);
}

LocalizedText LocalizedText::FromGenerator(CountedRef<TextGenerator> generator) {
  GeneratorTextSource record(std::move(generator));
  WideString display = record.BuildDisplayString();
  return MakeGeneratedText(std::move(record), std::move(display));
}

}  // namespace keel

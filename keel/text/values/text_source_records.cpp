// The string, transform and generator records.
#include "keel/text/values/text_source_records.h"

#include <atomic>

#include <utility>

#include "keel/base/check.h"
#include "keel/callbacks/bound_function.h"
#include "keel/text/localization/text_table_registry.h"
#include "keel/text/values/text_constants.h"

namespace keel {

// Implements the defaults of the record base, the string, transform and generator records, and the
// registry of generator factories. A record builds display and source strings on request, and a
// transform or generator passes the request on to the text or object it holds. Generators are
// created through an installed factory set, which starts as the one backed by text-table
// callables; registering a factory wraps a plain function in such a callable.
void TextSourceRecord::GetFormatData(const LocalizedText&, GrowableArray<TextFormatData>&) const {}

bool TextSourceRecord::GetNumberData(TextNumberData&) const { return false; }

LocalizedText TextSourceRecord::MakeShallowerText() const { return LocalizedText(); }

bool TextSourceRecord::WriteLiteral(WideString&, const CountedRef<DisplayString>&) const {
  return false;
}

bool StringTextSource::WriteLiteral(WideString& out,
                                    const CountedRef<DisplayString>& displayString) const {
  // A text that owns its display string has no shared one to look up an identity by, so it is
  // written as a plain text.
  if (displayString.IsEmpty()) return false;
  WideString textNamespace;
  WideString key;
  // The lookup comes before anything is appended, so a false return leaves the output as it was.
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
  // Other transforms have no keyword; refusing here, before appending, lets the writer fall back
  // to a plain text.
  if (transform_ != kToLower && transform_ != kToUpper) return false;
  out.AppendUnits(transform_ == kToLower ? kKeywordToLower : kKeywordToUpper, 14);
  out.AppendChar(u'(');
  source_.ExportToString(out, true);
  out.AppendChar(u')');
  return true;
}

WideString StringTextSource::BuildDisplayString() const {
  // Rebuilding callers must ask CanRebuildDisplayString first, which is false for this kind.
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

namespace {

bool IsCaseTransform(uint8 transform) {
  return transform == TransformTextSource::kToLower || transform == TransformTextSource::kToUpper;
}

const LocalizedText& SourceOfCaseTransform(const LocalizedText& text, uint8 transform) {
  const TextSourceRecord& record = text.GetData()->GetSourceRecord();
  // The kind is tested before the cast below, which is valid only for a transform record. A
  // transform outside the two cases shows an empty string, so it is never collapsed.
  if (!IsCaseTransform(transform) || record.GetKind() != kTextSourceTransform) return text;
  const auto& inner = static_cast<const TransformTextSource&>(record);
  // Uppering the lowered form of "aB" keeps "aB" itself and shows "AB". Peeling one level is
  // enough, since the inner record's constructor already peeled its own source.
  return IsCaseTransform(inner.GetTransform()) ? inner.GetSourceText() : text;
}

}  // namespace

TransformTextSource::TransformTextSource(const LocalizedText& source, uint8 transform)
    : source_(SourceOfCaseTransform(source, transform)), transform_(transform) {}

TransformTextSource::~TransformTextSource() { ReleaseNestedText(source_); }

bool TransformTextSource::IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const {
  // The cast relies on the caller having matched the kinds of both records first.
  const auto& o = static_cast<const TransformTextSource&>(other);
  return transform_ == o.transform_ && source_.IdenticalTo(o.source_, compareFlags);
}

WideString TransformTextSource::BuildDisplayString() const {
  return Apply(source_.ToString(), transform_);
}

WideString TransformTextSource::BuildSourceString() const {
  RebuildTextIfStale(source_);
  return Apply(source_.BuildInvariantDisplayString(), transform_);
}

WideString GeneratorTextSource::BuildDisplayString() const {
  return generator_.IsEmpty() ? WideString() : generator_->GetDisplayString();
}

WideString GeneratorTextSource::BuildSourceString() const {
  return generator_.IsEmpty() ? WideString() : generator_->GetSourceString();
}

namespace {

// The text-table registry's callables as factories. A factory is found afresh on every call,
// so one registered or removed on another thread counts from the next load on.
class RegisteredTextGeneratorFactories final : public TextGeneratorFactories {
 public:
  // Being constexpr, it lets the global instance be initialized before any dynamic initializer
  // runs, so early callers find it ready.
  constexpr RegisteredTextGeneratorFactories() = default;
  bool HasFactory(const NameValue& type) const override {
    TextTableCallable factory;
    FindTextTableCallable(factory, type);
    return factory.IsBound();
  }
  CountedRef<TextGenerator> Create(const NameValue& type, const SerialRecord& group) override {
    TextTableCallable factory;
    FindTextTableCallable(factory, type);
    // A factory bound to an object that has gone cannot make anything.
    if (!factory.IsBound() || !factory.GetInstance()->IsSafeToExecute()) return nullptr;
    TextGeneratorFactoryCall call;
    // The group is only borrowed, for the length of the call; a factory must not keep the pointer.
    call.group = &group;
    factory.GetInstance()->Execute(&call);
    // Moves the reference out of the call record; it is null when the factory made nothing.
    return std::move(call.generator);
  }
};

RegisteredTextGeneratorFactories g_registeredFactories;
std::atomic<TextGeneratorFactories*> g_generatorFactories{&g_registeredFactories};

}  // namespace

void SetTextGeneratorFactories(TextGeneratorFactories* factories) {
  // Only the pointer is stored, so the caller keeps ownership and the object must outlive its use
  // here. The release store pairs with the acquire load in the getter.
  g_generatorFactories.store(factories, std::memory_order_release);
}

TextGeneratorFactories* GetTextGeneratorFactories() {
  return g_generatorFactories.load(std::memory_order_acquire);
}

TextGeneratorFactories* GetRegisteredTextGeneratorFactories() { return &g_registeredFactories; }

void RegisterTextGeneratorFactory(const NameValue& type, MakeTextGeneratorFunction make) {
  KEEL_CHECK_MSG(make != nullptr, "a null generator factory is registered");
  // The lambda captures the function pointer by value, so the registration holds nothing of this
  // call's frame.
  RegisterTextTableCallable(type, TextTableCallable::BindLambda(BoundFunction<void(void*)>([make](void* context) {
                              // The untyped context must be a TextGeneratorFactoryCall with its
                              // group set, as Create passes it; the group is dereferenced
                              // unchecked.
                              auto* call = static_cast<TextGeneratorFactoryCall*>(context);
                              call->generator = make(*call->group);
                            })));
}

LocalizedText LocalizedText::FromGenerator(CountedRef<TextGenerator> generator) {
  GeneratorTextSource record(std::move(generator));
  // Built while the record still holds the generator; after the move below it would have none to
  // ask.
  WideString display = record.BuildDisplayString();
  return MakeGeneratedText(std::move(record), std::move(display));
}

}  // namespace keel

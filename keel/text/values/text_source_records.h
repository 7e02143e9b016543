// The record kinds the text code makes itself: the source string of plain and keyed texts,
// the case transform of another text, and the text of a generator object.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

class SerialRecord;

// Texts from a plain string and keyed texts. They never rebuild: a plain string does not
// change, and the localization service refreshes the display string of a keyed text.
class StringTextSource final : public TextSourceRecord {
 public:
  StringTextSource() = default;
  explicit StringTextSource(WideString source) : source_(std::move(source)) {}

  uint8 GetKind() const override { return kTextSourceString; }
  bool IsIdentical(const TextSourceRecord&, uint8) const override { return false; }
  // Not supported: a checked error.
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override { return source_; }
  const WideString* GetSourceString() const override { return &source_; }
  bool CanRebuildDisplayString() const override { return false; }
  // The keyed form, when the display string is registered under an identity.
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

 private:
  WideString source_;
};

// The source text lowered (0) or uppered (1), ASCII letters only; other transforms give the
// empty string.
class TransformTextSource final : public TextSourceRecord {
 public:
  enum Transform : uint8 { kToLower = 0, kToUpper = 1 };

  TransformTextSource() = default;
  // A transform of a case transform shows the same as the transform of that one's source (the
  // case of every letter is the outer transform's), so it keeps that source instead: texts
  // transformed any number of times nest two deep.
  TransformTextSource(const LocalizedText& source, uint8 transform);
  TransformTextSource(TransformTextSource&&) = default;
  TransformTextSource& operator=(TransformTextSource&&) = default;
  ~TransformTextSource() override;

  uint8 GetKind() const override { return kTextSourceTransform; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override;
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;
  int32 GetNestingDepth() const override { return 1 + source_.GetNestingDepth(); }
  void AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const override { out.Add(&source_); }

  const LocalizedText& GetSourceText() const { return source_; }
  uint8 GetTransform() const { return transform_; }
  static WideString Apply(const WideString& text, uint8 transform);

 private:
  LocalizedText source_;
  uint8 transform_ = kToLower;
};

// An object that produces a text's display and source strings.
class TextGenerator {
 public:
  virtual ~TextGenerator() = default;
  virtual WideString GetDisplayString() const = 0;
  virtual WideString GetSourceString() const = 0;
  // The type its factory is registered under; a generator of the empty type is not saved.
  virtual NameValue GetTypeId() const { return NameValue(); }
  // Saves or loads what the generator needs to be made again, as the group's stream says.
  virtual void SerializeFields(const SerialRecord& group) { (void)group; }
};

// The generator factories text loading makes generators with, by type. The library's own
// are the text-table registry's callables, installed from the start: the callable registered
// under a generator type is handed a TextGeneratorFactoryCall.
class TextGeneratorFactories {
 public:
  virtual ~TextGeneratorFactories() = default;
  // Whether a bound factory exists for the type.
  virtual bool HasFactory(const NameValue& type) const = 0;
  // A new generator of the type from the group (which it then reads itself from), or null.
  virtual CountedRef<TextGenerator> Create(const NameValue& type, const SerialRecord& group) = 0;
};
// Null installs none: no type has a factory then.
void SetTextGeneratorFactories(TextGeneratorFactories* factories);
TextGeneratorFactories* GetTextGeneratorFactories();
// The library's own factories (the text-table registry's), whatever is installed now.
TextGeneratorFactories* GetRegisteredTextGeneratorFactories();

// What a generator factory in the text-table registry is called with: the group the saved
// generator reads itself from, and the generator the factory makes (left null when it cannot).
struct TextGeneratorFactoryCall {
  const SerialRecord* group = nullptr;
  CountedRef<TextGenerator> generator;
};
using MakeTextGeneratorFunction = CountedRef<TextGenerator> (*)(const SerialRecord& group);
// Registers make as the text-table callable of the type (a taken type is a checked error);
// UnregisterTextTableCallable removes it.
void RegisterTextGeneratorFactory(const NameValue& type, MakeTextGeneratorFunction make);

// Generator references are counted atomically: a text's last release may run on any thread.
class GeneratorTextSource final : public TextSourceRecord {
 public:
  GeneratorTextSource() = default;
  explicit GeneratorTextSource(CountedRef<TextGenerator> generator)
      : generator_(std::move(generator)) {}

  uint8 GetKind() const override { return kTextSourceGenerator; }
  bool IsIdentical(const TextSourceRecord&, uint8) const override { return false; }
  // Empty without a generator.
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override;

  const CountedRef<TextGenerator>& GetGenerator() const { return generator_; }

 private:
  CountedRef<TextGenerator> generator_;
};

}  // namespace keel

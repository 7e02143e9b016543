// The record kinds the text code makes itself: the source string of plain and keyed texts,
// the case transform of another text, and the text of a generator object.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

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
  TransformTextSource(LocalizedText source, uint8 transform)
      : source_(std::move(source)), transform_(transform) {}

  uint8 GetKind() const override { return kTextSourceTransform; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override;
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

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
};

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

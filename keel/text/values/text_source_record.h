// TextSourceRecord: the recipe a text's display string was made from, with the revision stamp
// that tells whether the display string may be stale. Every record kind derives from it.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_service.h"

namespace keel {

class DisplayString;
class LocalizedText;
struct TextFormatData;
struct TextNumberData;

// The kind tags of the records (what GetKind answers and serialization writes).
enum TextSourceKind : uint8 {
  kTextSourceString = 0,
  kTextSourceNamedFormat = 1,
  kTextSourceOrderedFormat = 2,
  kTextSourceArgRecordFormat = 3,
  kTextSourceDecimal = 4,
  kTextSourcePercent = 5,
  kTextSourceCurrency = 6,
  kTextSourceDate = 7,
  kTextSourceTime = 8,
  kTextSourceDateTime = 9,
  kTextSourceTransform = 10,
  kTextSourceTextTable = 11,
  kTextSourceGenerator = 12,
};

// Identity compare flags: deep compares the records of texts that share nothing; display
// strings lets plain-string and culture-invariant texts match by equal display strings.
inline constexpr uint8 kTextCompareDeep = 0x1;
inline constexpr uint8 kTextCompareDisplayStrings = 0x2;

// A record lives inside the one text data object that holds it. Its stamp is read and
// written without a lock by every thread that brings the text up to date.
class TextSourceRecord {
 public:
  // Stamped with the current text revision.
  TextSourceRecord() : revision_(CurrentTextRevision()) {}
  TextSourceRecord(const TextSourceRecord& other) : revision_(other.GetRevision()) {}
  TextSourceRecord& operator=(const TextSourceRecord& other) {
    SetRevision(other.GetRevision());
    return *this;
  }
  virtual ~TextSourceRecord() = default;

  virtual uint8 GetKind() const = 0;
  // Deep comparison with a record of the same kind.
  virtual bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const = 0;
  // The display string in the current culture and with the current tables.
  virtual WideString BuildDisplayString() const = 0;
  // The string in the source language.
  virtual WideString BuildSourceString() const = 0;
  virtual bool IsOutOfDate() const { return GetRevision() != CurrentTextRevision(); }
  virtual const WideString* GetSourceString() const { return nullptr; }
  // Appends the pattern and arguments the text (the owner of this record) was formatted from:
  // its own entry only (LocalizedText::GetFormatData adds those of the texts it holds).
  virtual void GetFormatData(const LocalizedText& text, GrowableArray<TextFormatData>& out) const;
  // Appends the texts the record is built from, in the order it holds them: the pattern's
  // source text and the argument texts of a format, the source of a transform. The addresses
  // stay valid while the record lives.
  virtual void AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const { (void)out; }
  // A text that shows what the record's text shows and nests less deep, which the writers of
  // the literal and serialized forms write in its place where the text would go deeper than
  // they write; the empty text when the record has none.
  virtual LocalizedText MakeShallowerText() const;
  // The number the text was formatted from, when it was.
  virtual bool GetNumberData(TextNumberData& out) const;
  virtual bool CanRebuildDisplayString() const { return true; }
  // How many texts deep the record's text nests: 1, or 1 more than the deepest text it holds
  // (counted up to 255).
  virtual int32 GetNestingDepth() const { return 1; }
  // Appends the record's literal string form; false when the kind has none, and the text is
  // then written as a plain text. displayString is the data's shared display string (null when
  // the data owns its own).
  virtual bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const;

  uint16 GetRevision() const { return revision_.load(std::memory_order_acquire); }
  void SetRevision(uint16 revision) { revision_.store(revision, std::memory_order_release); }

 private:
  std::atomic<uint16> revision_;
};

}  // namespace keel

// LocalizedText: the value in which user-visible texts are carried. It shares a text data
// object that keeps the display string and the source record it was made from, so that the
// display string is rebuilt when the culture or the localization tables change.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/values/text_data.h"

namespace keel {

class CompiledFormatPattern;
class SerialNode;
class SerialStream;
class Culture;
struct FormatArgRecord;
struct FormatArgValue;
struct NumberFormatSettings;
class TextGenerator;

// How many texts deep a text's literal and serialized forms nest at most: a text that would go
// deeper is written as a shallower text that shows the same where it has one (a list of nested
// joins as one join of all its items), and a text written at that depth that holds others is
// written as the display string it shows (said once in the log), so that every form written
// reads back within its reader's depth limit (a text level takes several levels of the
// structured form). The texts themselves nest to any depth: one
// deeper than this is rebuilt, released, compared, and asked for its source string and format
// data by walks that do not recurse, so that every text it holds follows a culture change.
// Joins and case transforms stay shallow (LocalizedText::Join, TransformTextSource).
inline constexpr int32 kMaxTextNestingDepth = 16;

// Named format arguments, hashed by StringCrc32 and compared exactly; adding a present name
// replaces its value.
using FormatArgumentMap = HashMap<WideString, FormatArgValue, WideStringExactRules>;

// Copies share the data; all counting is atomic, so texts are passed between threads freely.
// The makers of number, date and formatted texts and the joins are defined with the culture
// code that formats them (keel/text/culture/).
class LocalizedText {
 public:
  static constexpr uint32 kFlagGenerated = 0x1;
  static constexpr uint32 kFlagCultureInvariant = 0x2;
  static constexpr uint32 kFlagReserved = 0x4;
  static constexpr uint32 kFlagKeyedLiteral = 0x8;  // made by FromKey
  static constexpr uint32 kFlagFromPlainString = 0x10;

  // The shared empty text, flags 0.
  LocalizedText();
  static const LocalizedText& EmptyData();
  LocalizedText(const LocalizedText&) = default;
  LocalizedText& operator=(const LocalizedText&) = default;
  // A text's data is never null: a moved-from text is the shared empty text, flags 0.
  LocalizedText(LocalizedText&& other) noexcept;
  LocalizedText& operator=(LocalizedText&& other) noexcept;

  // A generated text holding the string as display string and as source; flags 0.
  static LocalizedText FromString(WideString&& text);
  // FromString of a string with characters, else the shared empty text; flags 0x10, and 0x2
  // while the tracking mode is 0.
  static LocalizedText FromPlainString(WideString text);
  static LocalizedText FromStringCopy(const WideString& text);
  // FromPlainString of the name's text.
  static LocalizedText FromConvertedString(const NameValue& value);
  // As FromPlainString without 0x10; always culture-invariant.
  static LocalizedText AsCultureInvariant(WideString text);
  static LocalizedText AsCultureInvariantCopy(const WideString& text);
  static LocalizedText AsCultureInvariantText(const LocalizedText& text);
  static LocalizedText FromTextData(CountedRef<TextData> data, uint32 flags = 0);
  // A text of the identity's registered display string (registering the source with it).
  // Also met as FromIdentity.
  static LocalizedText MakeKeyed(WideString source, const PooledTextKey& textNamespace,
                                 const PooledTextKey& key, uint32 flags);
  static LocalizedText MakeKeyedFromDisplayString(WideString source,
                                                  CountedRef<DisplayString> displayString);
  // The text of a literal written in the code with its namespace and key, reused while its
  // source stays the same (the literal text cache).
  static LocalizedText FromKey(const char16* source, const char16* textNamespace,
                               const char16* key);
  // A text whose display string the generator produces (flags 0x1 while the tracking mode is
  // 0); a null generator gives an empty one.
  static LocalizedText FromGenerator(CountedRef<TextGenerator> generator);
  // A text of the entry of the key in the string table: loadMode 0 resolves at once, 2 loads
  // the table through the load handler first when it can, any other value requests a load.
  static LocalizedText FromTextTable(const NameValue& tableId, const WideString& key, uint8 loadMode);
  // FromTextTable, the string-table registry made first.
  static LocalizedText FromStringTable(const NameValue& tableId, const WideString& key,
                                       uint8 loadPolicy);
  // For a text made from a string table: true, and the table id and key its reference names
  // (outputs unchanged without one). False for any other text.
  static bool GetTableIdAndKey(const LocalizedText& text, NameValue* outTableId, WideString* outKey);

  // Brings the text up to date, then its display string. The reference stays valid while the
  // text's data lives, until the same thread calls ToString or GetDisplayStringAsIs again of
  // this text or of one that shows the same display string (its copies, keyed texts of one
  // identity), which may give a newer string: rebuilds, culture changes and table loads on any
  // thread, and this thread's reads of other texts and every other member of this one, never
  // end it (DisplayString::Get). Copy it to keep it across such a call.
  const WideString& ToString() const;
  // The display string as it is, without bringing the text up to date; valid as ToString's.
  const WideString& GetDisplayStringAsIs() const { return data_->GetDisplayString(); }
  // Does not rebuild.
  bool IsEmpty() const;
  bool IsWhitespace() const;
  bool IsNumeric() const;
  bool IsCultureInvariant() const { return (flags_ & kFlagCultureInvariant) != 0; }
  bool IsFromPlainString() const { return (flags_ & kFlagFromPlainString) != 0; }
  bool IsGenerated() const { return (flags_ & kFlagGenerated) != 0; }
  bool IsFromTextTable() const;
  // 0 for an empty or culture-invariant text, else the record's stamp.
  uint16 GetGlobalRevision() const;
  // 0 for an empty or culture-invariant text, else the display string's change counter.
  uint16 GetDisplayStringRevision() const;
  bool NeedsCollection() const;
  // 1 for a text that holds no other text, else 1 more than the deepest text it holds (counted
  // up to 255).
  int32 GetNestingDepth() const { return data_->GetNestingDepth(); }
  // The record's source-language string; does not rebuild this text.
  WideString BuildInvariantDisplayString() const;

  // Appends the text's literal string form, without bringing it up to date: a culture-
  // invariant text as such, otherwise its record's form, otherwise its display string (quoted
  // and escaped with quotePlainText).
  void ExportToString(WideString& out, bool quotePlainText) const;
  // ExportToString for callers that take a success flag: always true.
  bool TryExportToString(WideString& out, bool quotePlainText) const;

  // Identity: the same data or display string; with kTextCompareDeep equal records (the texts
  // they hold compared so to kMaxTextNestingDepth levels, deeper ones by the first two tests),
  // with kTextCompareDisplayStrings equal display strings of plain-string or invariant texts.
  bool IdenticalTo(const LocalizedText& other, uint8 compareFlags = 0) const;
  // Display-string comparison, both texts brought up to date first (the other one first).
  int32 CompareTo(const LocalizedText& other) const;
  int32 CompareToCaseIgnored(const LocalizedText& other) const;
  bool EqualTo(const LocalizedText& other) const;
  bool EqualToCaseIgnored(const LocalizedText& other) const;
  static bool LessIgnoringCase(const LocalizedText& a, const LocalizedText& b);

  // Case transforms keep their source and follow it; trims make plain-string texts.
  LocalizedText ToLower() const;
  LocalizedText ToUpper() const;
  LocalizedText TrimPrecedingWhitespace() const;
  LocalizedText TrimTrailingWhitespace() const;
  LocalizedText TrimPrecedingAndTrailingWhitespace() const;

  // --- Defined with the culture code ---------------------------------------------------------
  // Numbers with the culture's decimal, percent or currency rules; culture null means the
  // format culture current at each build. options null means the rules' defaults.
  static LocalizedText FromNumber(int8 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(uint8 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(int16 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(uint16 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(int32 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(uint32 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(int64 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(uint64 value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(float value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromNumber(double value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  // The value times 100 with the percent rules; the record keeps the value.
  static LocalizedText FromPercent(float value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromPercent(double value, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(int8 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(uint8 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(int16 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(uint16 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(int32 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(uint32 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(int64 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(uint64 value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(float value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromCurrency(double value, const WideString& currencyCode, const NumberFormatSettings* options = nullptr, const CountedRef<Culture>& culture = nullptr);
  // An amount in the currency's smallest units, divided by 10 to the rules' default maximum
  // fractional digits.
  static LocalizedText FromCurrencyMinorUnits(int64 amount, const WideString& currencyCode, const CountedRef<Culture>& culture = nullptr);
  // Date-time ticks in the fixed forms; the styles, zone and culture are kept in the record.
  static LocalizedText FromDate(const int64& ticks, int32 dateStyle = 0, const WideString& timeZone = WideString(), const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromTime(const int64& ticks, int32 timeStyle = 0, const WideString& timeZone = WideString(), const CountedRef<Culture>& culture = nullptr);
  static LocalizedText FromDateTime(const int64& ticks, int32 dateStyle = 0, int32 timeStyle = 0, const WideString& timeZone = WideString(), const CountedRef<Culture>& culture = nullptr);
  // standard 1: decimal steps of 1000; any other value: binary steps of 1024.
  static LocalizedText FromMemorySize(uint64 bytes, const NumberFormatSettings* options, const CountedRef<Culture>& culture, int32 standard);
  static LocalizedText FromMemorySize(uint64 bytes, int32 standard = 0);
  // Hours, minutes and seconds, or minutes and seconds below an hour; a negative span is its
  // magnitude after the culture's minus.
  static LocalizedText FromTimeSpan(const int64& ticks, const CountedRef<Culture>& culture = nullptr);

  // Formatted texts keep the pattern and the arguments and format again when rebuilt.
  static LocalizedText FormatOrdered(const CountedRef<CompiledFormatPattern>& pattern, GrowableArray<FormatArgValue> arguments, uint8 rebuildTexts = 0, uint8 useSourceStrings = 0);
  static LocalizedText FormatOrderedFromList(const CountedRef<CompiledFormatPattern>& pattern, const FormatArgValue* arguments, int32 count);
  static LocalizedText FormatNamed(const CountedRef<CompiledFormatPattern>& pattern, FormatArgumentMap&& arguments, uint8 rebuildTexts = 0, uint8 useSourceStrings = 0);
  static LocalizedText FormatNamedFromList(const CountedRef<CompiledFormatPattern>& pattern, const FormatArgumentMap& arguments);
  static LocalizedText FormatArgRecords(const CountedRef<CompiledFormatPattern>& pattern, GrowableArray<FormatArgRecord> arguments, uint8 rebuildTexts = 0, uint8 useSourceStrings = 0);

  // Reads the literal string form at text (zero-terminated, null is a checked error) and
  // gives the position after it. A text that holds no form becomes a plain text of the whole
  // string (its end is returned); with requireKnownForm it must be a form or a quoted string,
  // else null is returned and out is unchanged. An empty text gives the empty text (nothing
  // consumed), or null with requireKnownForm.
  static const char16* ImportFromString(const char16* text, LocalizedText& out,
                                        const char16* textNamespace = nullptr,
                                        const char16* packageNamespace = nullptr,
                                        bool requireKnownForm = false);
  // ImportFromString, true when it gave a position; consumed (when not null) receives the
  // number of characters read, 0 on failure.
  static bool TryImportFromString(const char16* text, LocalizedText& out, const char16* textNamespace,
                                  const char16* packageNamespace, int32* consumed, bool requireKnownForm);
  // The text ImportFromString reads when it consumes any character, else a plain text of the
  // whole input (FromPlainString): so an empty input gives the empty text with plain-string
  // flags, and with requireKnownForm an input that holds no form is a plain text too.
  static LocalizedText FromLiteralOrPlainString(const char16* text, const char16* textNamespace,
                                                const char16* packageNamespace, bool requireKnownForm);
  // One form at the cursor, or null with out unchanged. Nested forms deeper than 64 fail.
  static const char16* ReadLiteralForm(const char16* cursor, LocalizedText& out,
                                       const char16* textNamespace, const char16* packageNamespace);

  // Saves the text into the stream or loads it from it, as the stream's mode says: its flags,
  // the kind of its record and the record's fields (a keyed text with its namespace, key and
  // source string). A load makes the text of the stored record and builds its display string
  // at once; a failed load leaves the text as it was. Serialize wraps the stream in the
  // structured layer.
  static void Serialize(SerialStream& stream, LocalizedText& text);
  static void SerializeStructured(SerialNode node, LocalizedText& text);

  // A named-format text of the items with the separator between them; it keeps both as
  // arguments. Separators that are the same text, deep or display-string identical, or two texts
  // of fixed strings that show the same string are one separator. A first (or last) item that is
  // a join of the same separator and holds no more items than the rest of the list (its first
  // or last item left aside) gives its items in its place: so a list joined one item at a time,
  // at either end, is a few joins as deep as the logarithm of its length, each step adding its
  // item in time that does not grow with the list. JoinTexts gives a one-item list's item itself.
  static LocalizedText Join(const LocalizedText& separator, const GrowableArray<FormatArgValue>& items);
  static LocalizedText JoinTexts(const LocalizedText& separator, const GrowableArray<LocalizedText>& items);
  static LocalizedText JoinWithDefaultSeparator(const GrowableArray<LocalizedText>& items);

  // ----------------------------------------------------------------------------------------

  // What the record was formatted from: the entries of the formatted texts it holds (the
  // pattern's source text first, then the arguments), then its own.
  void GetFormatData(GrowableArray<TextFormatData>& out) const;
  bool GetNumberData(TextNumberData& out) const;

  uint32 GetFlags() const { return flags_; }
  void SetFlags(uint32 flags) { flags_ = flags; }
  const CountedRef<TextData>& GetData() const { return data_; }
  // Drops the reference: the text becomes the shared empty text (flags kept).
  void Release();

 private:
  LocalizedText(CountedRef<TextData> data, uint32 flags) : data_(std::move(data)), flags_(flags) {}

  friend void ReleaseNestedText(LocalizedText& text);

  CountedRef<TextData> data_;
  uint32 flags_ = 0;
};

// For the destructors of records and patterns: drops the text's reference (it is left without
// data). A text whose last reference goes while another such release runs on the thread waits
// in that release's list, so a chain of texts of any depth is released in a loop.
void ReleaseNestedText(LocalizedText& text);

// QUOTE, the text escaped with the string escape table, QUOTE: the quoted argument of the
// literal string form.
void AppendQuotedLiteral(WideString& out, const WideString& text);

// What a writer of the literal or serialized form, depth texts below the top of what it writes,
// writes in the text's place: a shallower text that shows the same where the text would go
// deeper than kMaxTextNestingDepth (TextSourceRecord::MakeShallowerText), else the text itself.
LocalizedText TextToWrite(const LocalizedText& text, int32 depth);
// Whether such a writer writes the text as its display string: a text that holds others, at
// the kMaxTextNestingDepth-th level.
bool IsWrittenAsDisplayString(const LocalizedText& text, int32 depth);

// Brings the display string of the text up to date: a record stamped with another revision
// than the service's builds its display string again, after the stale texts it holds (a text
// deeper than kMaxTextNestingDepth has them rebuilt deepest first, without recursion). Any
// thread may call it at any time.
void RebuildTextIfStale(const LocalizedText& text);

// The flags a generated text gets: kFlagGenerated while the tracking mode is 0.
uint32 GeneratedTextFlags();

// Makes a generated text of the record with its display string.
template <typename R>
LocalizedText MakeGeneratedText(R&& record, WideString display) {
  return LocalizedText::FromTextData(
      MakeCounted<GeneratedTextData<std::remove_reference_t<R>>>(std::move(record), std::move(display)),
      GeneratedTextFlags());
}

}  // namespace keel

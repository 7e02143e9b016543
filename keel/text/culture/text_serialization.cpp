// Text serialization: a text's flags, the kind of its record and the record's fields through
// the structured layer, and the field groups of the values records hold. It lives with the
// culture code because loading makes texts of every record kind, number and format texts too.
#include "keel/text/culture/text_serialization.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/name_value.h"
#include "keel/strings/bracketed_suffix.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/format_text_sources.h"
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/culture/number_parsing.h"
#include "keel/text/culture/number_text_sources.h"
#include "keel/text/culture/number_texts.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_key_serial_forms.h"
#include "keel/text/values/text_source_records.h"
#include "keel/text/values/text_table_reference_forms.h"

namespace keel {

// Carries texts and their argument and settings values through a stream in both directions. A text
// goes as flags, a kind tag and that kind's fields: LocalizedText::SerializeStructured declares
// the version and hands over to SaveText or LoadText, which dispatch on the kind, and texts held
// in patterns, arguments and transforms come back through the same entry. Savers and loaders work
// in pairs that must keep the same field order and version gates, so a change on one side needs
// its twin on the other. A text being loaded is assigned once the stream shows no error.
const UniqueId& TextSerializationVersionId() {
  static const UniqueId id = [] {
    const UniqueId made{0x7E3A91C4u, 0x2B6D4F08u, 0x9C15E7A2u, 0x51F0B83Du};
    RegisterLatestSerialVersion(made, kLatestTextSerializationVersion);
    return made;
  }();
  return id;
}

namespace {

constexpr uint32 kClearedOnPersistentStreams =
    LocalizedText::kFlagReserved | LocalizedText::kFlagFromPlainString;
constexpr int8 kNoRecordTag = -1;
// Purpose-flag bits: the stream keeps namespaces as they are (22, 30), or does not give new
// keys to unregistered texts (12); mode bit 2 of a target-context stream.
constexpr uint32 kPurposeKeepNamespaceA = 1u << 22;
constexpr uint32 kPurposeKeepNamespaceB = 1u << 30;
constexpr uint32 kPurposeNoNewKeys = 1u << 12;
constexpr int32 kModeBitTargetRefused = 2;

int32 TextVersion(const SerialStream& stream) { return stream.GetVersion(TextSerializationVersionId()); }

// What RegisterVersion does for the text version, without asking the process-wide table (and
// taking its lock) for the latest number on every group: the number is this file's own.
void DeclareTextVersion(SerialStream& stream) {
  // A loading stream is left alone, so the TextVersion gates compare against the version its data
  // came with; a saving stream has to be stamped before the first gate is asked.
  if (stream.IsSaving()) stream.SetVersion(TextSerializationVersionId(), kLatestTextSerializationVersion);
}

WideString NewKeyText() {
  UniqueId id;
  NewUniqueId(&id);
  UniqueIdText text;
  UniqueIdToText(id, &text);
  return WideString(text.units);
}

// The stream's document namespace put between the brackets of a namespace's suffix; a
// changed namespace gets a key of its own, so that the copy is a text of its own.
void RewriteNamespace(const SerialStream& stream, PooledTextKey& textNamespace, PooledTextKey& key) {
  if (GetTextIdentityTrackingMode() == 0 ||
      (stream.GetPurposeFlags() & (kPurposeKeepNamespaceA | kPurposeKeepNamespaceB)) != 0) {
    return;
  }
  WideString streamNamespace;
  stream.GetTextNamespace(streamNamespace);
  if (streamNamespace.IsEmpty()) return;
  const WideString current(textNamespace.chars);
  WideString replaced;
  StringReplaceBracketedSuffix(&replaced, current, streamNamespace, false);
  // This return must stay ahead of the new key: a namespace that already carries the stream's
  // suffix would otherwise get a different key on each save and load.
  if (WideString::Equals(replaced, current, false)) return;
  textNamespace = PooledTextKey(std::move(replaced));
  key = PooledTextKey(NewKeyText());
}

CountedRef<Culture> CultureOfName(const WideString& name) {
  if (name.IsEmpty()) return nullptr;
  return CultureManager::Get()->GetCulture(name);
}

// Serves both directions. Savers pass the record's culture and a null target; loaders pass a null
// culture and the target, and the empty name made from it is overwritten by the read. After a
// field error the target keeps its value.
void TransferCultureName(const SerialRecord& group, const CountedRef<Culture>& culture,
                         CountedRef<Culture>* loaded) {
  WideString name = culture.IsEmpty() ? WideString() : culture->GetName();
  const SerialNode field = group.EnterField(u"Culture");
  field << name;
  if (loaded != nullptr && !field.HasError()) *loaded = CultureOfName(name);
}

// Styles travel as their low byte, sign-extended back.
void TransferStyle(const SerialRecord& group, const char16* field, int32& style) {
  // Values from -128 to 127 survive the trip: -1 goes out as 0xFF and comes back as -1, whereas
  // 200 would come back as -56. The variable is overwritten while saving too, so savers pass local
  // copies.
  int8 narrow = static_cast<int8>(style);
  group.EnterField(field) << narrow;
  style = narrow;
}

// --- Saving --------------------------------------------------------------------------------

void SaveTag(const SerialRecord& group, int8 tag) { group.EnterField(u"Kind") << tag; }

// Settles the identity before it writes a field. A stream with a target context gets the namespace
// without its suffix; with identity tracking on, the namespace is rewritten and an unregistered
// text may get a key; otherwise the identity goes out as the service reported it.
void SaveKeyed(SerialStream& stream, const SerialRecord& group, const LocalizedText& text,
               const StringTextSource& record) {
  const TextData& data = *text.GetData();
  PooledTextKey textNamespace;
  PooledTextKey key;
  const bool registered = GetLocalizationService()->FindPooledIdentityOfDisplayString(
      &data.GetDisplayStringObject(), textNamespace, key);
  if (stream.GetTargetContext() != nullptr) {
    KEEL_CHECK_MSG(stream.IsSaving() && !stream.IsLoading() && !stream.TestFlag(kModeBitTargetRefused),
                   "a stream written for a target must only save");
    textNamespace = PooledTextKey(StringCopyWithoutBracketedSuffix(WideString(textNamespace.chars)));
  } else if (GetTextIdentityTrackingMode() != 0) {
    RewriteNamespace(stream, textNamespace, key);
    // A key is made here for an unregistered text when the stream is persistent and
    // kPurposeNoNewKeys is clear. Otherwise the text goes out with what the lookup and
    // RewriteNamespace left.
    if (!registered && stream.IsPersistent() && (stream.GetPurposeFlags() & kPurposeNoNewKeys) == 0) {
      // The text's own display string is bound to a new identity, so that the text it loads as
      // is this one and later saves write the same key. A text that owns its string (made from
      // a plain string) has none to share: its identity is registered with its source instead.
      key = PooledTextKey(NewKeyText());
      const CountedRef<DisplayString> shown = data.GetSharedDisplayStringRef();
      if (shown.IsEmpty()) {
        GetLocalizationService()->FindOrAddDisplayString(textNamespace, key, record.GetSourceString());
      } else if (!GetLocalizationService()->RegisterDisplayString(shown, textNamespace, key)) {
        textNamespace = PooledTextKey();
        key = PooledTextKey();
      }
    }
  }
  SaveTag(group, kTextSourceString);
  SerializePooledTextKeyStructured(group.EnterField(u"Namespace"), textNamespace, TextKeySerialForm::kString);
  SerializePooledTextKeyStructured(group.EnterField(u"Key"), key, TextKeySerialForm::kString);
  // The stream operators read or write through the same mutable reference, so a save hands them a
  // copy and the record stays as it is.
  WideString source = *record.GetSourceString();
  group.EnterField(u"SourceString") << source;
}

void SaveNumberTail(SerialStream& stream, const SerialRecord& group, const NumberTextSource& record) {
  FormatArgValue value = record.GetValue();
  FormatArgValue::SerializeStructured(group.EnterField(u"Value"), value);
  // Absent options and options with default values are different states: the flag lets LoadNumber
  // pass null again instead of a settings object.
  bool hasSettings = record.GetOptions() != nullptr;
  group.EnterField(u"HasSettings") << hasSettings;
  if (hasSettings) {
    NumberFormatSettings settings = *record.GetOptions();
    NumberFormatSettings::SerializeStructured(group.EnterField(u"Settings"), settings);
  }
  TransferCultureName(group, record.GetCulture(), nullptr);
  // Minor units come last, so currency data from before this version is a plain prefix of the
  // newer layout.
  if (record.GetKind() != kTextSourceCurrency || TextVersion(stream) < kTextVersionCurrencyMinorUnits) return;
  // The units of an amount made from them, which its double may not hold exactly.
  const auto& currency = static_cast<const CurrencyTextSource&>(record);
  bool hasMinorUnits = currency.HasMinorUnits();
  group.EnterField(u"HasMinorUnits") << hasMinorUnits;
  if (!hasMinorUnits) return;
  int64 units = currency.GetMinorUnits();
  int8 digits = static_cast<int8>(currency.GetMinorDigits());
  group.EnterField(u"MinorUnits") << units;
  group.EnterField(u"MinorDigits") << digits;
}

// A date writes its date style, a time its time style and a date-time both, between the ticks and
// the zone. LoadDateTime repeats these conditions and must change with them.
void SaveDateTime(SerialStream& stream, const SerialRecord& group, const DateTimeTextSourceBase& record) {
  const uint8 kind = record.GetKind();
  SaveTag(group, static_cast<int8>(kind));
  int64 ticks = record.GetTicks();
  group.EnterField(u"Ticks") << ticks;
  int32 dateStyle = record.GetDateStyle();
  int32 timeStyle = record.GetTimeStyle();
  if (kind != kTextSourceTime) TransferStyle(group, u"DateStyle", dateStyle);
  if (kind != kTextSourceDate) TransferStyle(group, u"TimeStyle", timeStyle);
  if (kind != kTextSourceDate || stream.GetFormatVersion() >= kFormatVersionDateTimeZone) {
    WideString zone = record.GetTimeZone();
    group.EnterField(u"TimeZone") << zone;
  }
  TransferCultureName(group, record.GetCulture(), nullptr);
}

// The compiled pattern is not stored. Its source text goes out as a nested text with its own flags
// and kind, and loading compiles it again with MakeFromText.
void SavePattern(const SerialRecord& group, const CountedRef<CompiledFormatPattern>& pattern) {
  LocalizedText source = pattern->GetSourceText();
  LocalizedText::SerializeStructured(group.EnterField(u"Pattern"), source);
}

template <typename T, typename Each>
void SaveSequence(const SerialRecord& group, const GrowableArray<T>& items, Each each) {
  int32 count = items.Count();
  SerialArray array = group.EnterField(u"Arguments").EnterArray(count);
  for (int32 i = 0; i < count; ++i) {
    T item = items[i];
    each(array.EnterElement(), item);
  }
}

// The generator's fields go into a byte array through a stream of their own, and the array is then
// one field of the group. That lets LoadGenerator step over the data of a type it cannot create.
void SaveGenerator(SerialStream& stream, const SerialRecord& group, const GeneratorTextSource& record) {
  SaveTag(group, kTextSourceGenerator);
  const CountedRef<TextGenerator>& generator = record.GetGenerator();
  NameValue type = generator.IsEmpty() ? NameValue() : generator->GetTypeId();
  group.EnterField(u"GeneratorType") << type;
  // With no type the group ends here, and LoadGenerator stops at the same place when it reads a
  // none type.
  if (!KEEL_ENSURE_MSG(!type.IsNone(), "a generated text's generator has no type")) return;
  TextGeneratorFactories* factories = GetTextGeneratorFactories();
  KEEL_ENSURE_MSG(factories != nullptr && factories->HasFactory(type),
                  "a generated text's type has no factory to load it with");
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  StructuredSerialStream structured(writer);
  generator->SerializeFields(structured.Root().EnterRecord());
  if (!structured.Close()) stream.MarkFailed();
  group.EnterField(u"GeneratorData") << bytes;
}

void SaveTextTableReference(SerialStream& stream, const SerialRecord& group, LocalizedText& text) {
  SaveTag(group, kTextSourceTextTable);
  NameValue tableId;
  WideString key;
  TextTableReferenceForms* forms = GetTextTableReferenceForms();
  if (forms != nullptr) forms->GetReference(text, tableId, key);
  group.EnterField(u"TableId") << tableId;
  group.EnterField(u"Key") << key;
  if (forms != nullptr && stream.CollectsTableReferences()) forms->ReviewReference(text, group);
}

// Writes the kind tag and the record's fields; false when the record is of no kind this
// code knows (the text is then saved as one without record).
bool SaveRecord(SerialStream& stream, const SerialRecord& group, LocalizedText& text) {
  const TextSourceRecord& record = text.GetData()->GetSourceRecord();
  const uint8 kind = record.GetKind();
  // Every false return comes before a field is written. SaveText relies on this: it writes the
  // no-record tag next, and the group would otherwise hold two kind tags. A new case has to finish
  // its cast before it calls SaveTag.
  switch (kind) {
    case kTextSourceString:
      if (auto* r = dynamic_cast<const StringTextSource*>(&record)) {
        SaveKeyed(stream, group, text, *r);
        return true;
      }
      return false;
    case kTextSourceNamedFormat: {
      // A join is saved as the named format it is.
      auto saveNamed = [&](const auto& r) {
        SaveTag(group, static_cast<int8>(kind));
        SavePattern(group, r.GetPattern());
        FormatArgumentMap map = r.GetArguments();
        SerializeFormatArgumentMap(group.EnterField(u"Arguments"), map);
        return true;
      };
      if (auto* r = dynamic_cast<const NamedFormatTextSource*>(&record)) return saveNamed(*r);
      if (auto* r = dynamic_cast<const JoinTextSource*>(&record)) return saveNamed(*r);
      return false;
    }
    case kTextSourceOrderedFormat:
      if (auto* r = dynamic_cast<const OrderedFormatTextSource*>(&record)) {
        SaveTag(group, static_cast<int8>(kind));
        SavePattern(group, r->GetPattern());
        SaveSequence(group, r->GetArguments(), FormatArgValue::SerializeStructured);
        return true;
      }
      return false;
    case kTextSourceArgRecordFormat:
      if (auto* r = dynamic_cast<const ArgRecordFormatTextSource*>(&record)) {
        SaveTag(group, static_cast<int8>(kind));
        SavePattern(group, r->GetPattern());
        SaveSequence(group, r->GetArguments(), FormatArgRecord::SerializeStructured);
        return true;
      }
      return false;
    case kTextSourceDecimal:
    case kTextSourcePercent:
    case kTextSourceCurrency:
      if (auto* r = dynamic_cast<const NumberTextSource*>(&record)) {
        SaveTag(group, static_cast<int8>(kind));
        if (kind == kTextSourceCurrency && stream.GetFormatVersion() >= kFormatVersionCurrencyCode) {
          WideString code = static_cast<const CurrencyTextSource*>(r)->GetCurrencyCode();
          group.EnterField(u"CurrencyCode") << code;
        }
        SaveNumberTail(stream, group, *r);
        return true;
      }
      return false;
    case kTextSourceDate:
    case kTextSourceTime:
    case kTextSourceDateTime:
      if (auto* r = dynamic_cast<const DateTimeTextSourceBase*>(&record)) {
        SaveDateTime(stream, group, *r);
        return true;
      }
      return false;
    case kTextSourceTransform:
      if (auto* r = dynamic_cast<const TransformTextSource*>(&record)) {
        SaveTag(group, static_cast<int8>(kind));
        LocalizedText source = r->GetSourceText();
        LocalizedText::SerializeStructured(group.EnterField(u"SourceText"), source);
        uint8 transform = r->GetTransform();
        group.EnterField(u"Transform") << transform;
        return true;
      }
      return false;
    case kTextSourceTextTable:
      SaveTextTableReference(stream, group, text);
      return true;
    case kTextSourceGenerator:
      if (auto* r = dynamic_cast<const GeneratorTextSource*>(&record)) {
        SaveGenerator(stream, group, *r);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// How many texts deep the text being saved on this thread is.
constinit thread_local int32 t_savedDepth = 0;

// Writes the flags, then either a tagged record or the no-record tag with an optional string. The
// depth read here is that of the text itself: 0 for one saved directly, 1 for the pattern or an
// argument of that text.
void SaveText(SerialStream& stream, const SerialRecord& group, LocalizedText& given) {
  // A text deeper than saved forms go is saved as a shallower one that shows the same, when
  // it has one, or else, at that depth, as the culture-invariant text of its display string:
  // its reader takes either within its depth limit.
  LocalizedText text = TextToWrite(given, t_savedDepth);
  const bool frozen = IsWrittenAsDisplayString(text, t_savedDepth);
  // A persistent copy never carries the transient flags; the text itself keeps them.
  uint32 flags = text.GetFlags() | (frozen ? LocalizedText::kFlagCultureInvariant : 0);
  if (stream.IsPersistent()) flags &= ~kClearedOnPersistentStreams;
  group.EnterField(u"Flags") << flags;
  if (stream.GetFormatVersion() < kFormatVersionTextKind) return;

  const TextData& data = *text.GetData();
  // The display string is read where it is used: saving a record reads those of nested texts.
  const bool empty = data.GetDisplayString().IsEmpty();
  // A text-table reference keeps its record even while its table is not loaded yet: saved
  // as an empty text, the reference would be lost.
  const bool reference = data.GetSourceRecord().GetKind() == kTextSourceTextTable;
  // A record is written for a text that is neither frozen nor culture-invariant and shows
  // something. An empty display string drops the record for every kind but a table reference.
  if (!frozen && !text.IsCultureInvariant() && (!empty || reference)) {
    // The count covers SaveRecord alone and is lowered before the early return, so sibling texts
    // are saved at the same depth: each argument of a top-level format text sees 1, and the next
    // top-level text sees 0 again.
    ++t_savedDepth;
    const bool saved = SaveRecord(stream, group, text);
    --t_savedDepth;
    if (saved) return;
  }
  SaveTag(group, kNoRecordTag);
  // Empty texts store false and no string. So does a text whose record SaveRecord turned down, as
  // it is neither frozen nor invariant; both load as a default text with the stored flags.
  bool hasString = !empty && (frozen || text.IsCultureInvariant());
  group.EnterField(u"HasString") << hasString;
  if (hasString) {
    // A frozen text must store what it shows, so its source is passed over; a culture-invariant
    // one prefers its source string and falls back to the display string.
    const WideString* source = frozen ? nullptr : data.GetSourceRecord().GetSourceString();
    WideString string = source != nullptr ? *source : data.GetDisplayString();
    group.EnterField(u"String") << string;
  }
}

// --- Loading -------------------------------------------------------------------------------

LocalizedText LoadKeyed(SerialStream& stream, const SerialRecord& group, uint32 flags) {
  PooledTextKey textNamespace;
  PooledTextKey key;
  WideString source;
  SerializePooledTextKeyStructured(group.EnterField(u"Namespace"), textNamespace, TextKeySerialForm::kString);
  SerializePooledTextKeyStructured(group.EnterField(u"Key"), key, TextKeySerialForm::kString);
  group.EnterField(u"SourceString") << source;
  if (stream.HasError()) return LocalizedText();
  RewriteNamespace(stream, textNamespace, key);
  return LocalizedText::MakeKeyed(std::move(source), textNamespace, key, flags);
}

LocalizedText LoadPatternText(const SerialRecord& group) {
  LocalizedText source;
  LocalizedText::SerializeStructured(group.EnterField(u"Pattern"), source);
  return source;
}

template <typename T, typename Each>
GrowableArray<T> LoadSequence(const SerialStream& stream, const SerialRecord& group, Each each) {
  int32 count = 0;
  SerialArray array = group.EnterField(u"Arguments").EnterArray(count);
  GrowableArray<T> items;
  // The count comes from the stream, so no space is reserved by it here and the loop ends at the
  // first error: a damaged count of a billion adds no more items than can be read. A zero or
  // negative count gives an empty list.
  for (int32 i = 0; i < count && !stream.HasError(); ++i) {
    T item;
    each(array.EnterElement(), item);
    items.Add(std::move(item));
  }
  return items;
}

// Reads the currency code, then the fields in the order SaveNumberTail writes them, and makes no
// text until all are in. Fields the version lacks keep the initial values of their locals: an
// empty code, no minor units.
LocalizedText LoadNumber(SerialStream& stream, const SerialRecord& group, uint8 kind) {
  WideString code;
  if (kind == kTextSourceCurrency && stream.GetFormatVersion() >= kFormatVersionCurrencyCode) {
    group.EnterField(u"CurrencyCode") << code;
  }
  FormatArgValue value;
  FormatArgValue::SerializeStructured(group.EnterField(u"Value"), value);
  bool hasSettings = false;
  group.EnterField(u"HasSettings") << hasSettings;
  NumberFormatSettings settings;
  if (hasSettings) NumberFormatSettings::SerializeStructured(group.EnterField(u"Settings"), settings);
  CountedRef<Culture> culture;
  TransferCultureName(group, nullptr, &culture);
  bool hasMinorUnits = false;
  int64 units = 0;
  int8 digits = 0;
  if (kind == kTextSourceCurrency && TextVersion(stream) >= kTextVersionCurrencyMinorUnits) {
    group.EnterField(u"HasMinorUnits") << hasMinorUnits;
    if (hasMinorUnits) {
      group.EnterField(u"MinorUnits") << units;
      group.EnterField(u"MinorDigits") << digits;
      // Digits from 0 to 18 pass, 10^18 being the largest power of ten an int64 holds. With -1 or
      // 19 the stream is marked failed, and the error check below then drops the whole text.
      if (digits < 0 || digits > 18) stream.MarkFailed();
    }
  }
  if (stream.HasError()) return LocalizedText();
  if (hasMinorUnits) return MakeMinorUnitsCurrencyText(units, digits, code, culture);
  const NumberFormatSettings* options = hasSettings ? &settings : nullptr;
  switch (kind) {
    case kTextSourceDecimal:
      return MakeDecimalText(value, options, culture);
    case kTextSourcePercent:
      return MakePercentText(value, options, culture);
    default:
      return MakeCurrencyText(value, code, options, culture);
  }
}

LocalizedText LoadDateTime(SerialStream& stream, const SerialRecord& group, uint8 kind) {
  int64 ticks = 0;
  int32 dateStyle = 0;
  int32 timeStyle = 0;
  WideString zone;
  group.EnterField(u"Ticks") << ticks;
  if (kind != kTextSourceTime) TransferStyle(group, u"DateStyle", dateStyle);
  if (kind != kTextSourceDate) TransferStyle(group, u"TimeStyle", timeStyle);
  if (kind != kTextSourceDate || stream.GetFormatVersion() >= kFormatVersionDateTimeZone) {
    group.EnterField(u"TimeZone") << zone;
  }
  CountedRef<Culture> culture;
  TransferCultureName(group, nullptr, &culture);
  if (stream.HasError()) return LocalizedText();
  switch (kind) {
    case kTextSourceDate:
      return LocalizedText::FromDate(ticks, dateStyle, zone, culture);
    case kTextSourceTime:
      return LocalizedText::FromTime(ticks, timeStyle, zone, culture);
    default:
      return LocalizedText::FromDateTime(ticks, dateStyle, timeStyle, zone, culture);
  }
}

LocalizedText LoadGenerator(SerialStream& stream, const SerialRecord& group) {
  NameValue type;
  group.EnterField(u"GeneratorType") << type;
  // A none type is a valid form, written for a record without a generator, and no data field
  // follows it. It gives a generated text without a generator; a stream error gives the same, and
  // LoadText then discards it.
  if (stream.HasError() || type.IsNone()) return LocalizedText::FromGenerator(nullptr);
  GrowableArray<uint8> bytes;
  // The bytes are taken before the factory is looked up, so that an unknown type leaves the outer
  // stream past this text and the data after it can still load.
  group.EnterField(u"GeneratorData") << bytes;
  if (stream.HasError()) return LocalizedText();
  TextGeneratorFactories* factories = GetTextGeneratorFactories();
  if (!KEEL_ENSURE_MSG(factories != nullptr && factories->HasFactory(type),
                       "a generated text's type has no factory to load it with")) {
    return LocalizedText::FromGenerator(nullptr);
  }
  MemoryReaderStream reader(bytes);
  reader.SetLoading(true);
  StructuredSerialStream structured(reader);
  const SerialRecord fields = structured.Root().EnterRecord();
  // Create and SerializeFields get the same record, one after the other. If Create gives nothing,
  // the field read is skipped and the text ends up without a generator, provided the close
  // succeeds.
  CountedRef<TextGenerator> generator = factories->Create(type, fields);
  if (!generator.IsEmpty()) generator->SerializeFields(fields);
  if (!structured.Close()) {
    stream.MarkFailed();
    return LocalizedText();
  }
  return LocalizedText::FromGenerator(std::move(generator));
}

LocalizedText LoadTextTableReference(SerialStream& stream, const SerialRecord& group) {
  NameValue tableId;
  WideString key;
  group.EnterField(u"TableId") << tableId;
  group.EnterField(u"Key") << key;
  TextTableReferenceForms* forms = GetTextTableReferenceForms();
  if (stream.HasError() || forms == nullptr) return LocalizedText();
  // The conditional binds looser than &&: the mode is 0 when the resolve flag is set and the
  // stream has an owner, and 1 in the other three cases.
  const uint8 loadMode = GetTableRefResolveFlag() != 0 && stream.GetOwner() != nullptr ? 0 : 1;
  LocalizedText text = forms->MakeReferenceText(tableId, key, loadMode);
  if (stream.CollectsTableReferences()) forms->ReviewReference(text, group);
  return text;
}

// The flags go to LoadKeyed alone, which needs them for MakeKeyed; LoadText puts them on texts of
// all kinds when it assigns the result.
LocalizedText LoadRecord(SerialStream& stream, const SerialRecord& group, uint8 kind, uint32 flags) {
  switch (kind) {
    case kTextSourceString:
      return LoadKeyed(stream, group, flags);
    case kTextSourceNamedFormat: {
      const LocalizedText source = LoadPatternText(group);
      FormatArgumentMap map;
      SerializeFormatArgumentMap(group.EnterField(u"Arguments"), map);
      // The check follows the last read, so no pattern is compiled and no text formatted from
      // partly read fields. The two format cases below do the same.
      if (stream.HasError()) return LocalizedText();
      return LocalizedText::FormatNamed(CompiledFormatPattern::MakeFromText(source), std::move(map), 1);
    }
    case kTextSourceOrderedFormat: {
      const LocalizedText source = LoadPatternText(group);
      GrowableArray<FormatArgValue> arguments =
          LoadSequence<FormatArgValue>(stream, group, FormatArgValue::SerializeStructured);
      if (stream.HasError()) return LocalizedText();
      return LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromText(source), std::move(arguments), 1);
    }
    case kTextSourceArgRecordFormat: {
      const LocalizedText source = LoadPatternText(group);
      GrowableArray<FormatArgRecord> arguments =
          LoadSequence<FormatArgRecord>(stream, group, FormatArgRecord::SerializeStructured);
      if (stream.HasError()) return LocalizedText();
      return LocalizedText::FormatArgRecords(CompiledFormatPattern::MakeFromText(source), std::move(arguments), 1);
    }
    case kTextSourceDecimal:
    case kTextSourcePercent:
    case kTextSourceCurrency:
      return LoadNumber(stream, group, kind);
    case kTextSourceDate:
    case kTextSourceTime:
    case kTextSourceDateTime:
      return LoadDateTime(stream, group, kind);
    case kTextSourceTransform: {
      LocalizedText source;
      LocalizedText::SerializeStructured(group.EnterField(u"SourceText"), source);
      uint8 transform = 0;
      group.EnterField(u"Transform") << transform;
      if (stream.HasError()) return LocalizedText();
      TransformTextSource record(std::move(source), transform);
      // The display string is built in a statement of its own. Inside the call below, the order of
      // the arguments is unspecified, and the record could already have been moved from.
      WideString display = record.BuildDisplayString();
      return MakeGeneratedText(std::move(record), std::move(display));
    }
    case kTextSourceTextTable:
      return LoadTextTableReference(stream, group);
    // LoadText lets in kinds up to kTextSourceGenerator, so the generator arrives here, as would a
    // kind added below it without a case of its own.
    default:
      return LoadGenerator(stream, group);
  }
}

// The given text is changed by the last statement alone; each earlier return leaves it as it was.
// Data older than kFormatVersionTextKind starts with the source string and perhaps its namespace
// and key, all ahead of the flags, and has no kind tag.
void LoadText(SerialStream& stream, const SerialRecord& group, LocalizedText& text) {
  const int32 formatVersion = stream.GetFormatVersion();
  LocalizedText loaded;
  WideString legacySource;
  PooledTextKey legacyNamespace;
  PooledTextKey legacyKey;
  if (formatVersion < kFormatVersionTextKind) {
    group.EnterField(u"LegacySource") << legacySource;
    if (formatVersion >= kFormatVersionLegacyTextKey) {
      WideString ns;
      WideString key;
      group.EnterField(u"LegacyNamespace") << ns;
      group.EnterField(u"LegacyKey") << key;
      legacyNamespace = PooledTextKeyOfLoadedText(std::move(ns));
      legacyKey = PooledTextKeyOfLoadedText(std::move(key));
    }
  }
  uint32 flags = 0;
  group.EnterField(u"Flags") << flags;
  if (stream.IsPersistent()) flags &= ~kClearedOnPersistentStreams;
  if (stream.HasError()) return;

  if (formatVersion < kFormatVersionTextKind) {
    // Older data without a key gets a text of its own that shows its source string.
    loaded = LocalizedText::MakeKeyed(std::move(legacySource), legacyNamespace, legacyKey, flags);
  } else {
    int8 tag = kNoRecordTag;
    group.EnterField(u"Kind") << tag;
    if (stream.HasError()) return;
    // Seen as unsigned, one comparison sorts the tags: -1 becomes 255, above the last kind, and
    // takes the branch without a record. A kind past kTextSourceGenerator goes the same way and
    // does not by itself fail the stream.
    if (static_cast<uint8>(tag) <= kTextSourceGenerator) {
      loaded = LoadRecord(stream, group, static_cast<uint8>(tag), flags);
    } else {
      bool hasString = false;
      // Data from before this version ends at the tag, so hasString stays false and the result is
      // a default text with the stored flags.
      if (TextVersion(stream) >= kTextVersionInvariantString) group.EnterField(u"HasString") << hasString;
      if (hasString) {
        WideString string;
        group.EnterField(u"String") << string;
        loaded = LocalizedText::FromString(std::move(string));
      }
    }
  }
  // The last gate before the caller's text is replaced. The flags are set there for every kind,
  // which is also how a frozen text returns as culture-invariant.
  if (stream.HasError()) return;
  // Every text loaded was made with its display string built for the current revision.
  text = LocalizedText::FromTextData(loaded.GetData(), flags);
}

}  // namespace

// Also entered for each nested text, which gets a record of its own under the node it is given.
// The version has to be declared before the dispatch, because the code beyond it asks TextVersion.
void LocalizedText::SerializeStructured(SerialNode node, LocalizedText& text) {
  // A save reads display strings (the text's own, those of the texts it holds) for itself.
  const DisplayString::InnerReads inner;
  SerialStream& stream = node.Stream();
  const SerialRecord group = node.EnterRecord();
  DeclareTextVersion(stream);
  if (stream.HasError()) return;
  if (stream.IsLoading()) {
    LoadText(stream, group, text);
  } else {
    SaveText(stream, group, text);
  }
  if (text.NeedsCollection()) stream.MarkCollectableText();
}

void LocalizedText::Serialize(SerialStream& stream, LocalizedText& text) {
  StructuredSerialStream structured(stream);
  SerializeStructured(structured.Root(), text);
  structured.Close();
}

// --- The value groups ----------------------------------------------------------------------

void FormatArgValue::SerializeStructured(SerialNode node, FormatArgValue& value) {
  SerialStream& stream = node.Stream();
  const SerialRecord group = node.EnterRecord();
  DeclareTextVersion(stream);
  int8 tag = static_cast<int8>(value.tag);
  group.EnterField(u"Tag") << tag;
  if (node.IsLoading()) {
    if (node.HasError()) return;
    value.tag = tag;
  }
  if (value.tag == kEnum) {
    // Older data holds the tag alone; the value keeps what it held then.
    if (TextVersion(stream) >= kTextVersionEnumArgumentValue) group.EnterField(u"Value") << value.value.enumValue;
    return;
  }
  // This range test relies on the order of the tags: those with a case below lie between kInt64
  // and kText. A value outside the range consists of its tag alone, in both directions.
  if (value.tag < kInt64 || value.tag > kText) return;
  const SerialNode field = group.EnterField(u"Value");
  switch (value.tag) {
    case kInt64:
      field << value.value.int64Value;
      break;
    case kUInt64:
      field << value.value.uint64Value;
      break;
    case kFloat:
      field << value.value.floatValue;
      break;
    case kDouble:
      field << value.value.doubleValue;
      break;
    case kText:
      if (node.IsLoading()) {
        // LoadText leaves its text alone on an error, so the reset here makes a failed read yield
        // a default text instead of whatever the value held before.
        value.text = LocalizedText();
        value.hasText = 1;
      } else {
        KEEL_CHECK_MSG(value.hasText != 0, "a text argument without its text is saved");
      }
      LocalizedText::SerializeStructured(field, value.text);
      break;
    default:
      break;
  }
}

void FormatArgRecord::SerializeStructured(SerialNode node, FormatArgRecord& record) {
  SerialStream& stream = node.Stream();
  const SerialRecord group = node.EnterRecord();
  DeclareTextVersion(stream);
  const bool loading = stream.IsLoading();
  // Older data holds the name as a localized text, so one is read and the string it shows is kept;
  // after an error the name stays as it was.
  if (loading && stream.GetFormatVersion() < kFormatVersionArgRecordName) {
    LocalizedText name;
    LocalizedText::SerializeStructured(group.EnterField(u"Name"), name);
    if (!stream.HasError()) record.name = name.ToString();
  } else {
    group.EnterField(u"Name") << record.name;
  }
  if (loading) {
    // The type is set to text before the version gate: data older than kTextVersionArgRecordType
    // has no type field, so this default decides how its Value is read.
    record.ResetValue();
    record.valueType = kText;
  }
  if (TextVersion(stream) >= kTextVersionArgRecordType) group.EnterField(u"ValueType") << record.valueType;
  if (record.valueType != kInteger && record.valueType != kFloat && record.valueType != kText &&
      record.valueType != kEnum) {
    return;
  }
  const SerialNode field = group.EnterField(u"Value");
  switch (record.valueType) {
    case kInteger:
      field << record.intValue;
      break;
    case kFloat:
      field << record.floatValue;
      break;
    case kText:
      LocalizedText::SerializeStructured(field, record.textValue);
      break;
    case kEnum:
      field << record.byteValue;
      break;
    default:
      break;
  }
}

void SerializeFormatArgumentMap(SerialNode node, FormatArgumentMap& map) {
  int32 count = map.Count();
  SerialMap elements = node.EnterMap(count);
  if (!node.IsLoading()) {
    for (NamedFormatArgument& entry : map) {
      const SerialMap::Element element = elements.EnterElement();
      WideString name = entry.key;
      element.key << name;
      FormatArgValue::SerializeStructured(element.value, entry.value);
    }
    return;
  }
  // The entries go into a map of their own, which replaces the caller's after the last element. An
  // error midway thus leaves the caller's map whole; the count comes from the stream, so the loop
  // tests for errors as well.
  FormatArgumentMap loaded;
  for (int32 i = 0; i < count && !node.HasError(); ++i) {
    const SerialMap::Element element = elements.EnterElement();
    WideString name;
    FormatArgValue value;
    element.key << name;
    FormatArgValue::SerializeStructured(element.value, value);
    loaded.Add(std::move(name), std::move(value));
  }
  if (!node.HasError()) map = std::move(loaded);
}

void NumberFormatSettings::SerializeStructured(SerialNode node, NumberFormatSettings& settings) {
  SerialStream& stream = node.Stream();
  const SerialRecord group = node.EnterRecord();
  DeclareTextVersion(stream);
  // Older data has no such field and leaves the member as the caller set it; LoadNumber passes a
  // new object, so its initial value holds.
  if (TextVersion(stream) >= kTextVersionAlwaysSign) {
    bool alwaysSign = settings.alwaysSign != 0;
    group.EnterField(u"AlwaysSign") << alwaysSign;
    settings.alwaysSign = alwaysSign ? 1 : 0;
  }
  bool useGrouping = settings.useGrouping != 0;
  group.EnterField(u"UseGrouping") << useGrouping;
  settings.useGrouping = useGrouping ? 1 : 0;
  // The mode travels as one signed byte. Modes 0 to 127 keep their value; a byte of 0xFF is read
  // as -1 and widened to 0xFFFFFFFF before it is assigned.
  int8 rounding = static_cast<int8>(settings.roundingMode);
  group.EnterField(u"RoundingMode") << rounding;
  settings.roundingMode = static_cast<uint32>(static_cast<int32>(rounding));
  group.EnterField(u"MinimumIntegralDigits") << settings.minimumIntegralDigits;
  group.EnterField(u"MaximumIntegralDigits") << settings.maximumIntegralDigits;
  group.EnterField(u"MinimumFractionalDigits") << settings.minimumFractionalDigits;
  group.EnterField(u"MaximumFractionalDigits") << settings.maximumFractionalDigits;
}

SerialStream& NumberParseSettings::Serialize(SerialStream& stream, NumberParseSettings& settings) {
  DeclareTextVersion(stream);
  // The order of this array is part of the format: older data holds the first flag alone, and the
  // other two then keep the caller's values. A new flag has to go at the end, with a version and a
  // count of its own.
  uint8* flags[] = {&settings.useGrouping, &settings.insideRangeOnly, &settings.clampToRange};
  const int32 count = TextVersion(stream) >= kTextVersionParseFlags ? 3 : 1;
  for (int32 i = 0; i < count; ++i) {
    int32 value = *flags[i] != 0 ? 1 : 0;
    stream.SerializeInt32(value);
    // Any nonzero number read becomes 1, and a failed read leaves the flag as it was.
    if (stream.IsLoading() && !stream.HasError()) *flags[i] = value != 0 ? 1 : 0;
  }
  return stream;
}

}  // namespace keel

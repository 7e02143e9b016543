// A reference a caller holds from ToString of a text stays valid across every public operation
// of the library that takes that text: the operation's reads of it are the library's own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_level.h"
#include "keel/config/ini_store.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/config_texts.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/format_text_sources.h"
#include "keel/text/culture/logged_messages.h"
#include "keel/text/culture/number_text_sources.h"
#include "keel/text/culture/text_lines_builder.h"
#include "keel/text/culture/text_queries.h"
#include "keel/text/culture/text_serialization.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/boundary_iterators.h"
#include "keel/text/values/composite_message.h"
#include "keel/text/values/keyed_text_lookup.h"
#include "keel/text/values/message_logger.h"
#include "keel/text/values/text_direction.h"
#include "keel/text/values/text_key_assigner.h"
#include "keel/text/values/text_snapshot.h"

namespace keel {
namespace {

// Replaces the string of a text while a caller holds a reference to the string it read, runs one
// library operation on the text, and checks that the reference is still kept. The test builds each
// text over a DisplayString it also holds, publishes into it through Show, and passes the text to
// one entry of EveryOperation at a time. Pattern, Arguments, Named, Records and Items wrap the
// text in the shapes the operations take, and ReadRebuilt forces derived texts through a rebuild.
// The sequence read, publish, run, count, publish, count must stay as it is, since the verdict is
// the difference between the two counts.
LogChannel g_heldChannel(u"HeldReferences", kLogLevelLog, kLogLevelVeryVerbose);

// The guard lives to the end of the function, so the publish happens with the writer lock held.
void Show(DisplayString& display, const char16* text) {
  const std::lock_guard<std::mutex> hold(display.WriterLock());
  display.Publish(WideString(text));
}

// Moves the text revision on without changing the culture, which is enough to make texts built
// from other texts stale.
void Advance() { GetLocalizationService()->AdvanceTextRevision(); }

// The source is a culture-invariant text of its own, so in most entries the held text enters a
// format as an argument and not as the pattern. The "patterns of the text" entry covers the other
// case.
CountedRef<CompiledFormatPattern> Pattern(const char16* text) {
  return CompiledFormatPattern::MakeFromText(LocalizedText::AsCultureInvariant(WideString(text)));
}

// Index 0 is the number 3 and index 1 the held text, so a pattern has to mention {1} to reach the
// text. While an operation runs the text shows "held two", and "{0} {1}" gives "3 held two".
GrowableArray<FormatArgValue> Arguments(const LocalizedText& text) {
  GrowableArray<FormatArgValue> arguments;
  arguments.Add(FormatArgValue::FromInt64(3));
  arguments.Add(FormatArgValue::FromText(text));
  return arguments;
}

// The name has to match the {what} of the patterns used with it; under another name the format
// would not find the held text and the entry would exercise nothing.
FormatArgumentMap Named(const LocalizedText& text) {
  FormatArgumentMap arguments;
  arguments.Add(WideString(u"what"), FormatArgValue::FromText(text));
  return arguments;
}

// The record form of Named, tied to the same {what} placeholder. Just the name and the text value
// are set here.
GrowableArray<FormatArgRecord> Records(const LocalizedText& text) {
  GrowableArray<FormatArgRecord> records;
  FormatArgRecord record;
  record.name = WideString(u"what");
  record.textValue = text;
  records.Add(std::move(record));
  return records;
}

// Two items, so that a join has to put a separator between them. That matters where the held text
// is itself the separator: with a single item it would not appear in the result.
GrowableArray<LocalizedText> Items(const LocalizedText& text) {
  GrowableArray<LocalizedText> items;
  items.Add(LocalizedText::FromNumber(1.5));
  items.Add(text);
  return items;
}

// A text made of the held one, brought up to date after a revision change: its rebuild
// reads the held text again.
void ReadRebuilt(const LocalizedText& made) {
  // The text has usually just been made, so without a new revision ToString could answer from the
  // string already built and not go back to the held text.
  Advance();
  made.ToString();
}

// A memory writer set up to save: not loading, persistent, at the latest text format version. The
// byte array is passed by reference, so callers declare it before the stream and it is destroyed
// after it.
class SavingStream : public MemoryWriterStream {
 public:
  explicit SavingStream(GrowableArray<uint8>& bytes) : MemoryWriterStream(bytes) {
    SetLoading(false);
    SetPersistent(true);
    SetFormatVersion(kLatestTextFormatVersion);
  }
};

// The name is a plain pointer, given as a string literal in the table, and labels failures through
// SCOPED_TRACE. The function returns nothing: an operation is judged by its effect on the caller's
// reference alone.
struct Operation {
  const char* name;
  std::function<void(const LocalizedText&)> run;
};

// The results of the calls are dropped, because the test looks only at what happens to the string
// the caller read. No entry calls ToString on the held text itself, since that would be a second
// read by a caller and not a read by the library; ReadRebuilt calls it on texts made from the held
// one. A new public operation that takes a text needs an entry here to be covered.
std::vector<Operation> EveryOperation() {
  using T = const LocalizedText&;
  return {
      {"IsEmpty", [](T t) { t.IsEmpty(); }},
      {"IsWhitespace", [](T t) { t.IsWhitespace(); }},
      {"IsNumeric", [](T t) { t.IsNumeric(); }},
      {"GetGlobalRevision", [](T t) { t.GetGlobalRevision(); }},
      {"GetDisplayStringRevision", [](T t) { t.GetDisplayStringRevision(); }},
      {"NeedsCollection", [](T t) { t.NeedsCollection(); }},
      {"BuildInvariantDisplayString", [](T t) { t.BuildInvariantDisplayString(); }},
      {"ExportToString", [](T t) {
         WideString out;
         t.ExportToString(out, true);
         t.TryExportToString(out, false);
       }},
      {"IdenticalTo", [](T t) {
         const LocalizedText other = LocalizedText::FromPlainString(WideString(u"other"));
         // Compared both ways round, so that the held text is once the object of the call and once
         // its argument.
         t.IdenticalTo(other, kTextCompareDeep | kTextCompareDisplayStrings);
         other.IdenticalTo(t, kTextCompareDeep | kTextCompareDisplayStrings);
       }},
      {"comparisons", [](T t) {
         const LocalizedText other = LocalizedText::FromPlainString(WideString(u"other"));
         t.CompareTo(other);
         other.CompareToCaseIgnored(t);
         t.EqualTo(other);
         other.EqualToCaseIgnored(t);
         LocalizedText::LessIgnoringCase(t, other);
         // A copy gives the comparisons two operands with the same contents, next to the differing
         // "other" above.
         const LocalizedText copy = t;
         t.CompareTo(copy);
         copy.EqualToCaseIgnored(t);
       }},
      {"case transforms", [](T t) {
         // The result is a text derived from the held one, so its rebuild is a further read that
         // has to leave the caller's reference alone.
         ReadRebuilt(t.ToLower());
         ReadRebuilt(t.ToUpper());
       }},
      {"trims", [](T t) {
         t.TrimPrecedingWhitespace();
         t.TrimTrailingWhitespace();
         t.TrimPrecedingAndTrailingWhitespace();
       }},
      {"AsCultureInvariantText", [](T t) { LocalizedText::AsCultureInvariantText(t).IsEmpty(); }},
      {"GetFormatData", [](T t) {
         GrowableArray<TextFormatData> data;
         // The held text is keyed and has no pattern of its own, so the format data is asked of a
         // format that carries it as an argument.
         LocalizedText::FormatOrdered(Pattern(u"{0} {1}"), Arguments(t)).GetFormatData(data);
       }},
      {"GetNumberData", [](T t) {
         TextNumberData data;
         t.GetNumberData(data);
       }},
      {"Serialize", [](T t) {
         GrowableArray<uint8> bytes;
         SavingStream stream(bytes);
         // Serialize is handed a local copy because the parameter is const. The three calls append
         // to one stream and cover the text on its own, as an ordered argument and inside an
         // argument record; the bytes are not read back.
         LocalizedText saved = t;
         LocalizedText::Serialize(stream, saved);
         LocalizedText within = LocalizedText::FormatOrdered(Pattern(u"{0} {1}"), Arguments(t));
         LocalizedText::Serialize(stream, within);
         LocalizedText records = LocalizedText::FormatArgRecords(Pattern(u"<{what}>"), Records(t));
         LocalizedText::Serialize(stream, records);
       }},
      {"table references", [](T t) {
         NameValue table;
         WideString key;
         LocalizedText::GetTableIdAndKey(t, &table, &key);
       }},
      {"joins", [](T t) {
         ReadRebuilt(LocalizedText::JoinTexts(LocalizedText::FromPlainString(WideString(u", ")), Items(t)));
         // Here the held text is the separator and the items are unrelated, the reverse of the
         // join before.
         ReadRebuilt(LocalizedText::JoinTexts(t, Items(LocalizedText::FromPlainString(WideString(u"x")))));
         ReadRebuilt(LocalizedText::JoinWithDefaultSeparator(Items(t)));
         GrowableArray<FormatArgValue> values;
         values.Add(FormatArgValue::FromText(t));
         values.Add(FormatArgValue::FromText(t));
         // The held text is the separator and both values, so one build uses it three times:
         // value, separator, value.
         ReadRebuilt(LocalizedText::Join(t, values));
       }},
      {"formats", [](T t) {
         ReadRebuilt(LocalizedText::FormatOrdered(Pattern(u"{0} {1}"), Arguments(t)));
         // The list form takes a pointer and a count, so the array is a named local that stays
         // alive through the call and the rebuild after it.
         const GrowableArray<FormatArgValue> ordered = Arguments(t);
         ReadRebuilt(LocalizedText::FormatOrderedFromList(Pattern(u"{1}{0}"), ordered.Data(), ordered.Count()));
         ReadRebuilt(LocalizedText::FormatNamed(Pattern(u"<{what}>"), Named(t)));
         ReadRebuilt(LocalizedText::FormatNamedFromList(Pattern(u"<{what}>"), Named(t)));
         ReadRebuilt(LocalizedText::FormatArgRecords(Pattern(u"<{what}>"), Records(t)));
         ReadRebuilt(LocalizedText::FormatOrdered(Pattern(u"{0} {1}"), Arguments(t), 1, 1));
         // These three go without ReadRebuilt, and between them the last argument is both 0 and 1.
         FormatPatternWithOrderedArgs(Pattern(u"{0} {1}"), Arguments(t), 1, 0);
         FormatPatternWithNamedArgs(Pattern(u"{what}"), Named(t), 1, 1);
         FormatPatternWithArgRecords(Pattern(u"{what}"), Records(t), 1, 0);
       }},
      {"modifiers", [](T t) {
         // Both modifiers sit on {1}, the held text, and not on {0}, the number, so it is the text
         // that each of them is applied to.
         ReadRebuilt(LocalizedText::FormatOrdered(Pattern(u"{1}|plural(one=a,other=b) {1}|hsf(\uC740,\uB294)"), Arguments(t)));
       }},
      {"patterns of the text", [](T t) {
         // The held text is now the pattern's source. It shows "held two", which has no braces, so
         // the compiled pattern has no placeholders and the arguments go unused; the read of the
         // source is what counts here.
         const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeFromText(t);
         ReadRebuilt(LocalizedText::FormatOrdered(pattern, Arguments(t)));
         GrowableArray<WideString> names;
         CompiledFormatPattern::GetArgumentNames(pattern, names);
         GrowableArray<WideString> messages;
         CompiledFormatPattern::Validate(pattern, nullptr, messages);
         CompiledFormatPattern::IsIdentical(pattern, CompiledFormatPattern::MakeFromText(t), kTextCompareDeep);
       }},
      {"format arguments", [](T t) {
         const FormatArgValue value = FormatArgValue::FromText(t);
         FormatArgValue::GetEstimatedLength(value);
         FormatArgValue::ToText(value, 1, 0);
         FormatArgValue::ToText(value, 1, 1);
         WideString out;
         FormatArgValue::AppendLiteral(value, out);
         FormatArgValue::ToLiteral(value, out);
         AppendFormatArgumentText(value, 1, 0, out);
         FormatArgValue::IsIdentical(value, FormatArgValue::FromText(LocalizedText()), kTextCompareDeep);
       }},
      {"RebuildTextIfStale", [](T t) {
         const LocalizedText made = LocalizedText::FormatOrdered(Pattern(u"{0} {1}"), Arguments(t));
         // Without the new revision the text just made would still be current, and
         // RebuildTextIfStale would have nothing to do.
         Advance();
         RebuildTextIfStale(made);
         RebuildTextIfStale(t);
       }},
      {"boundary iterators", [](T t) {
         CharacterBoundaryIterator characters;
         // The iterators are given the text and not moved, since taking it over is the operation
         // of interest.
         characters.SetTextFromLocalized(t);
         SpaceBoundaryIterator spaces;
         spaces.SetTextFromLocalized(t);
       }},
      {"text direction", [](T t) {
         ComputeTextDirection(t);
         GrowableArray<TextDirectionRun> runs;
         ComputeTextDirectionRuns(t, kTextDirectionLeftToRight, runs);
       }},
      {"text snapshots", [](T t) {
         const TextSnapshot snapshot(t);
         snapshot.IsSameText(t);
         snapshot.IsSameDisplayString(t);
       }},
      {"identity lookups", [](T t) {
         FindTextKeyOfText(t);
         FindTextNamespaceOfText(t);
         const TextIdentityInfo info(t);
         GetSharedDisplayString(t);
       }},
      {"text lines", [](T t) {
         TextLinesBuilder lines;
         lines.AppendTextLine(t);
         lines.Indent();
         lines.AppendTextLine(t);
         ReadRebuilt(lines.GetLines()[1]);  // the indented line is a text of its own
       }},
      {"logged messages", [](T t) {
         LogMessageWithTextA(g_heldChannel, t);
         LogMessageWithTextB(g_heldChannel, t);
         ReadRebuilt(MessageWithTextA(t));
       }},
      {"configuration", [](T t) {
         IniStore store(1);
         // Set before the store is used, so that Held.ini serves as a name and the entry does not
         // depend on a file.
         store.fileOperationsDisabled = 1;
         ConfigStoreSetText(store, u"Texts", u"Held", t, WideString(u"Held.ini"));
       }},
      {"composite messages", [](T t) {
         const CompositeMessageRef message = CompositeMessage::Create(kMessageSeverityWarning, t);
         message->AddPart(MessagePartRef::Own(new TextMessagePart(t)));
         ReadRebuilt(ComposeMessageText(*message));
         MessageLogger logger(g_heldChannel.name);
         logger.LogMessage(message, true);
         MessageList list;
         list.AddInfo(t);
         list.AddWarning(t);
       }},
      {"culture profiles", [](T t) {
         TableCultureData data;
         data.name = u"xx-Held";
         data.labelText = t;
         // The culture is built directly from the profile and not registered with the culture
         // manager here; the label is then asked for through it.
         const CountedRef<Culture> culture = Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data)));
         culture->GetLocalizedLabel();
       }},
      {"key assigner", [](T t) {
         // The assigner takes a pointer to a text, so it gets a local copy. The copy is declared
         // first and therefore still exists when the assigner is destroyed.
         LocalizedText target = t;
         const TextKeyAssigner assigner(&target, WideString(u"Held"), WideString(u"Key"), 0);
       }},
  };
}

// For each operation: the caller reads the text, its string is replaced, the operation runs,
// and it is replaced again. The string the caller read is still kept for it (it waits for its
// reader instead of being freed) and shows what it showed.
TEST(HeldReferencesTest, EveryOperationThatTakesATextLeavesTheCallersReferenceAlone) {
  // Called for its effect alone: whatever the first use sets up happens here and not in the middle
  // of an operation.
  CultureManager::Get();
  for (const Operation& operation : EveryOperation()) {
    SCOPED_TRACE(operation.name);
    // Each operation gets a fresh display string. The test keeps its own handle to it, so it can
    // replace the string behind the text without going through the text.
    const CountedRef<DisplayString> shown = MakeCounted<DisplayString>(WideString(u"Held text"));
    const LocalizedText text = LocalizedText::MakeKeyedFromDisplayString(WideString(u"Held text"), shown);
    Show(*shown, u"held one");
    // The reference is bound between the two publishes, so it refers to the string "held one",
    // which the next line replaces. ToString must not be called on this text again, or the caller
    // would have made a newer read.
    const WideString& held = text.ToString();
    Show(*shown, u"held two");
    operation.run(text);
    // Counted after the operation, so that only the publish below lies between the two counts.
    // Strings still waiting from earlier operations are in both and cancel out: with 4 waiting
    // here, 5 are expected afterwards.
    const int32 waitingBefore = CountReplacedDisplayStringsWaiting();
    Show(*shown, u"held three");
    // A string no reader marks is freed at once: then the reference is not read again.
    if (CountReplacedDisplayStringsWaiting() != waitingBefore + 1) {
      ADD_FAILURE() << "the string the caller holds was freed";
      // Moves on to the next operation, so one failure does not hide the results of those after
      // it.
      continue;
    }
    EXPECT_EQ(Text(held), u"held one");
  }
}

}  // namespace
}  // namespace keel

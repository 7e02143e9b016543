// LocalizedText: makers, the rebuild step, identity, comparison and the case transforms and
// trims.
#include "keel/text/values/localized_text.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/array_capacity.h"
#include "keel/containers/hash_map.h"
#include "keel/platform/run_time_switches.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/text_tables.h"
#include "keel/text/localization/string_table_registry.h"
#include "keel/text/values/literal_text_cache.h"
#include "keel/text/values/text_constants.h"
#include "keel/text/values/text_predicates.h"
#include "keel/text/values/text_source_records.h"

namespace keel {
namespace {

LocalizedText MakeEmptyData() {
  return LocalizedText::FromTextData(MakeCounted<SharedDisplayTextData<StringTextSource>>(
      MakeCounted<DisplayString>(), StringTextSource()));
}

uint32 PlainStringFlags() {
  return LocalizedText::kFlagFromPlainString |
         (GetTextIdentityTrackingMode() == 0 ? LocalizedText::kFlagCultureInvariant : 0);
}

// Equal lengths and units; an empty string and a terminator-only string are equal.
bool SameUnits(const WideString& a, const WideString& b) { return WideString::Equals(a, b, false); }

int32 Sign(int32 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

uint32 GeneratedTextFlags() {
  return GetTextIdentityTrackingMode() == 0 ? LocalizedText::kFlagGenerated : 0;
}

const LocalizedText& LocalizedText::EmptyData() {
  static const LocalizedText empty = MakeEmptyData();
  return empty;
}

LocalizedText::LocalizedText() : data_(EmptyData().data_) {}

LocalizedText::LocalizedText(LocalizedText&& other) noexcept
    : data_(std::move(other.data_)), flags_(other.flags_) {
  other.data_ = EmptyData().data_;
  other.flags_ = 0;
}

LocalizedText& LocalizedText::operator=(LocalizedText&& other) noexcept {
  if (this == &other) return *this;
  data_ = std::move(other.data_);
  flags_ = other.flags_;
  other.data_ = EmptyData().data_;
  other.flags_ = 0;
  return *this;
}

void LocalizedText::Release() { data_ = EmptyData().data_; }

LocalizedText LocalizedText::FromTextData(CountedRef<TextData> data, uint32 flags) {
  KEEL_CHECK_MSG(!data.IsEmpty(), "a text needs its data");
  return LocalizedText(std::move(data), flags);
}

LocalizedText LocalizedText::FromString(WideString&& text) {
  WideString display(text);
  return FromTextData(MakeCounted<GeneratedTextData<StringTextSource>>(
      StringTextSource(std::move(text)), std::move(display)));
}

LocalizedText LocalizedText::FromPlainString(WideString text) {
  LocalizedText result = text.Len() > 0 ? FromString(std::move(text)) : LocalizedText();
  result.flags_ |= PlainStringFlags();
  return result;
}

LocalizedText LocalizedText::FromStringCopy(const WideString& text) { return FromPlainString(text); }

LocalizedText LocalizedText::FromConvertedString(const NameValue& value) {
  return FromPlainString(value.ToString());
}

LocalizedText LocalizedText::AsCultureInvariant(WideString text) {
  LocalizedText result = text.Len() > 0 ? FromString(std::move(text)) : LocalizedText();
  result.flags_ |= kFlagCultureInvariant;
  return result;
}

LocalizedText LocalizedText::AsCultureInvariantCopy(const WideString& text) {
  return AsCultureInvariant(text);
}

LocalizedText LocalizedText::AsCultureInvariantText(const LocalizedText& text) {
  LocalizedText result = text;
  result.flags_ |= kFlagCultureInvariant;
  return result;
}

LocalizedText LocalizedText::MakeKeyed(WideString source, const PooledTextKey& textNamespace,
                                       const PooledTextKey& key, uint32 flags) {
  CountedRef<DisplayString> display =
      GetLocalizationService()->FindOrAddDisplayString(textNamespace, key, &source);
  return FromTextData(MakeCounted<SharedDisplayTextData<StringTextSource>>(
                          std::move(display), StringTextSource(std::move(source))),
                      flags);
}

LocalizedText LocalizedText::MakeKeyedFromDisplayString(WideString source,
                                                        CountedRef<DisplayString> displayString) {
  return FromTextData(MakeCounted<SharedDisplayTextData<StringTextSource>>(
      std::move(displayString), StringTextSource(std::move(source))));
}

LocalizedText LocalizedText::FromKey(const char16* source, const char16* textNamespace,
                                     const char16* key) {
  return GetLiteralTextCache()->FindOrAdd(source, textNamespace, key);
}

// --- Nested texts ----------------------------------------------------------------------------

namespace {

// The release under way on this thread: the data whose last reference may go, each released
// in turn by the release that made the list.
constinit thread_local GrowableArray<CountedRef<TextData>>* t_pendingReleases = nullptr;

// Walks the texts that root holds (as AppendNestedTexts gives them) without recursion, into
// each text for which descend is true, and calls visit for root and every text walked into,
// each after the texts walked below it, in the order the records hold them.
template <typename Descend, typename Visit>
void WalkNestedTexts(const LocalizedText& root, Descend descend, Visit visit) {
  struct Frame {
    const LocalizedText* text;
    int32 begin;  // its nested texts in nested[begin, end)
    int32 next;
    int32 end;
  };
  GrowableArray<Frame> frames;
  GrowableArray<const LocalizedText*> nested;
  auto enter = [&](const LocalizedText* text) {
    const int32 begin = nested.Count();
    text->GetData()->GetSourceRecord().AppendNestedTexts(nested);
    frames.Add(Frame{text, begin, begin, nested.Count()});
  };
  enter(&root);
  while (frames.Count() > 0) {
    Frame& top = frames[frames.Count() - 1];
    if (top.next < top.end) {
      const LocalizedText* child = nested[top.next++];
      if (descend(*child)) enter(child);
      continue;
    }
    const Frame done = top;
    frames.RemoveAt(frames.Count() - 1, 1, false);
    nested.RemoveAt(done.begin, nested.Count() - done.begin, false);
    visit(*done.text);
  }
}

bool HoldsTexts(const LocalizedText& text) { return text.GetNestingDepth() > 1; }

// How many rebuild walks run on this thread, one inside another (a walk starts inside another
// only when the revision moves while it runs); and whether a rebuild inside the deepest one
// left a stale text as it was.
constinit thread_local int32 t_rebuildWalks = 0;
constinit thread_local bool t_rebuildLeftStale = false;
constexpr int32 kMaxRebuildWalks = 4;

// Builds the text's display string again for the current revision. A build that met a stale
// text it could not bring up to date publishes what it built but leaves the text stale.
void RebuildOne(const LocalizedText& text) {
  TextData& data = *text.GetData();
  TextSourceRecord& record = data.GetMutableSourceRecord();
  if (!record.IsOutOfDate()) return;
  const uint16 revision = CurrentTextRevision();
  if (!record.CanRebuildDisplayString()) {
    record.SetRevision(revision);
    return;
  }
  // The build runs without the lock: it takes the locks of patterns and argument texts, which
  // are taken before a text's own lock when patterns format. Threads that meet the same stale
  // text may each build it; the first to publish for the current revision wins, and a build
  // overtaken by another advance leaves the text stale for the next reader.
  const bool leftStaleBefore = t_rebuildLeftStale;
  t_rebuildLeftStale = false;
  WideString built;
  {
    // The build's reads of the texts it is made of are its own, not the caller's.
    const DisplayString::InnerReads inner;
    built = record.BuildDisplayString();
  }
  const bool complete = !t_rebuildLeftStale;
  t_rebuildLeftStale = leftStaleBefore || !complete;
  DisplayString& display = data.GetDisplayStringObject();
  const std::lock_guard<std::mutex> lock(display.WriterLock());
  if (!record.IsOutOfDate()) return;
  display.Publish(std::move(built));
  if (complete) record.SetRevision(revision);
}

// The source strings built by the walk under way on this thread, by text data.
using SourceStrings = HashMap<const TextData*, WideString>;
constinit thread_local SourceStrings* t_sourceStrings = nullptr;

}  // namespace

void ReleaseNestedText(LocalizedText& text) {
  if (text.data_.IsEmpty()) return;
  if (t_pendingReleases != nullptr) {
    const int32 slot = t_pendingReleases->AppendUnset(1);
    ::new (static_cast<void*>(&(*t_pendingReleases)[slot])) CountedRef<TextData>(std::move(text.data_));
    return;
  }
  GrowableArray<CountedRef<TextData>> pending;
  t_pendingReleases = &pending;
  text.data_ = nullptr;  // what it held goes here: the texts it held wait in the list
  while (pending.Count() > 0) {
    CountedRef<TextData> next = std::move(pending[pending.Count() - 1]);
    pending.RemoveAt(pending.Count() - 1, 1, false);
    next = nullptr;
  }
  t_pendingReleases = nullptr;
}

void RebuildTextIfStale(const LocalizedText& text) {
  const TextData& data = *text.GetData();
  if (!data.GetSourceRecord().IsOutOfDate()) return;
  if (data.GetNestingDepth() > kMaxTextNestingDepth) {
    if (t_rebuildWalks >= kMaxRebuildWalks) {
      // The revision moved under every walk of this thread: the text stays stale, and so does
      // the text being built from it, for their next reader.
      t_rebuildLeftStale = true;
      return;
    }
    // The stale texts it holds are rebuilt first, deepest first, so that no build below
    // recurses into another.
    ++t_rebuildWalks;
    WalkNestedTexts(
        text,
        [](const LocalizedText& nested) {
          return HoldsTexts(nested) && nested.GetData()->GetSourceRecord().IsOutOfDate();
        },
        [](const LocalizedText& walked) { RebuildOne(walked); });
    --t_rebuildWalks;
    return;
  }
  RebuildOne(text);
}

const WideString& LocalizedText::ToString() const {
  RebuildTextIfStale(*this);
  return data_->GetDisplayString();
}

bool LocalizedText::IsEmpty() const {
  const DisplayString::InnerReads inner;
  return data_->GetDisplayString().IsEmpty();
}

bool LocalizedText::IsWhitespace() const {
  const DisplayString::InnerReads inner;
  return IsAllWhitespaceString(data_->GetDisplayString());
}

bool LocalizedText::IsNumeric() const {
  const DisplayString::InnerReads inner;
  return data_->GetDisplayString().IsDecimalNumber();
}

bool LocalizedText::IsFromTextTable() const {
  return data_->GetSourceRecord().GetKind() == kTextSourceTextTable;
}

uint16 LocalizedText::GetGlobalRevision() const {
  if (IsEmpty() || IsCultureInvariant()) return 0;
  return data_->GetGlobalRevision();
}

uint16 LocalizedText::GetDisplayStringRevision() const {
  if (IsEmpty() || IsCultureInvariant()) return 0;
  return data_->GetLocalRevision();
}

bool LocalizedText::NeedsCollection() const {
  if (!IsMultithreadingEnabled() || (flags_ & (kFlagGenerated | kFlagCultureInvariant)) != 0) {
    return false;
  }
  const TextSourceRecord& record = data_->GetSourceRecord();
  if (record.GetKind() == kTextSourceTextTable) return false;
  const DisplayString::InnerReads inner;
  const WideString* source = record.GetSourceString();
  return !IsAllWhitespaceString(source != nullptr ? *source : data_->GetDisplayString());
}

WideString LocalizedText::BuildInvariantDisplayString() const {
  SourceStrings* built = t_sourceStrings;
  if (built != nullptr) {
    if (const WideString* found = built->Find(data_.Get())) return *found;
  }
  if (GetNestingDepth() <= kMaxTextNestingDepth) return data_->GetSourceRecord().BuildSourceString();
  // A deep text's source string is built from those of the texts it holds: they are built
  // first, deepest first, and kept for the builds above them, so that none recurses.
  SourceStrings own;
  if (built == nullptr) {
    built = &own;
    t_sourceStrings = built;
  }
  WalkNestedTexts(
      *this, [built](const LocalizedText& nested) { return HoldsTexts(nested) && built->Find(nested.GetData().Get()) == nullptr; },
      [built](const LocalizedText& walked) {
        built->Add(walked.GetData().Get(), walked.GetData()->GetSourceRecord().BuildSourceString());
      });
  WideString result = *built->Find(data_.Get());
  if (built == &own) t_sourceStrings = nullptr;
  return result;
}

void LocalizedText::GetFormatData(GrowableArray<TextFormatData>& out) const {
  // Every formatted text held, at any depth, gives its entry after those of the texts it holds.
  auto formatted = [](const LocalizedText& text) {
    const uint8 kind = text.GetData()->GetSourceRecord().GetKind();
    return kind == kTextSourceNamedFormat || kind == kTextSourceOrderedFormat || kind == kTextSourceArgRecordFormat;
  };
  if (!formatted(*this)) return;
  WalkNestedTexts(*this, formatted, [&out](const LocalizedText& walked) {
    walked.GetData()->GetSourceRecord().GetFormatData(walked, out);
  });
}

bool LocalizedText::GetNumberData(TextNumberData& out) const {
  return data_->GetSourceRecord().GetNumberData(out);
}

namespace {

// The escape of one unit by the quoted-string table, or null. Every pair of the table replaces
// one unit, and none adds a unit that a later pair replaces, so escaping unit by unit in one
// pass gives what applying the table pair after pair gives.
const char16* EscapeOfUnit(char16 unit) {
  for (const EscapePair& pair : kEscapeTable) {
    if (pair.from[0] == unit && pair.from[1] == 0) return pair.to;
  }
  return nullptr;
}

}  // namespace

void AppendQuotedLiteral(WideString& out, const WideString& text) {
  if (&out == &text) {
    const WideString copy(text);
    AppendQuotedLiteral(out, copy);
    return;
  }
  const char16* chars = text.Chars();
  const int32 length = text.Len();
  out.AppendChar(u'"');
  int32 plainFrom = 0;
  for (int32 i = 0; i < length; ++i) {
    if (const char16* escape = EscapeOfUnit(chars[i])) {
      out.AppendUnits(chars + plainFrom, i - plainFrom);
      out.AppendUnits(escape, static_cast<int32>(std::char_traits<char16>::length(escape)));
      plainFrom = i + 1;
    }
  }
  out.AppendUnits(chars + plainFrom, length - plainFrom);
  out.AppendChar(u'"');
}

namespace {

// How many texts deep the literal form being written on this thread is.
constinit thread_local int32 t_literalDepth = 0;

}  // namespace

bool IsWrittenAsDisplayString(const LocalizedText& text, int32 depth) {
  if (depth + 1 < kMaxTextNestingDepth || !HoldsTexts(text)) return false;
  // The written text no longer follows culture or table changes: said once, since a program
  // that writes one such text tends to write many.
  static std::atomic<bool> said{false};
  if (!said.exchange(true, std::memory_order_relaxed)) {
    KEEL_LOG(LocalizationLog, kLogLevelWarning,
             u"A text nested %d texts deep is written as its display string, which no longer follows "
             u"culture changes when read back (said once)",
             kMaxTextNestingDepth);
  }
  return true;
}

LocalizedText TextToWrite(const LocalizedText& text, int32 depth) {
  if (depth + text.GetNestingDepth() <= kMaxTextNestingDepth) return text;
  const LocalizedText shallower = text.GetData()->GetSourceRecord().MakeShallowerText();
  if (!HoldsTexts(shallower) || shallower.GetNestingDepth() >= text.GetNestingDepth()) return text;
  return LocalizedText::FromTextData(shallower.GetData(), text.GetFlags());
}

void LocalizedText::ExportToString(WideString& out, bool quotePlainText) const {
  const DisplayString::InnerReads inner;
  if (t_literalDepth + GetNestingDepth() > kMaxTextNestingDepth) {
    const LocalizedText written = TextToWrite(*this, t_literalDepth);
    if (written.GetData().Get() != data_.Get()) {
      written.ExportToString(out, quotePlainText);
      return;
    }
  }
  if (IsCultureInvariant() || IsWrittenAsDisplayString(*this, t_literalDepth)) {
    out.AppendUnits(kKeywordInvariant, 7);
    out.AppendChar(u'(');
    AppendQuotedLiteral(out, data_->GetDisplayString());
    out.AppendChar(u')');
    return;
  }
  // Forms are written in many small pieces: room for a usual one at once saves regrowing. The
  // room grows as the string does when it must, since the forms of a long list are each written
  // so into one string: room made for exactly one more form copied that string at every item.
  const int32 wanted = out.Len() + 96;
  if (out.CharArray().Capacity() <= wanted) out.Reserve(ComputeGrowCapacity(wanted + 1, out.CharArray().Capacity()) - 1);
  ++t_literalDepth;
  const bool written = data_->GetSourceRecord().WriteLiteral(out, data_->GetSharedDisplayStringRef());
  --t_literalDepth;
  if (written) return;
  // Read after the record's form, which reads the display strings of nested texts.
  const WideString& display = data_->GetDisplayString();
  if (quotePlainText) {
    AppendQuotedLiteral(out, display);
  } else {
    out.AppendUnits(display.Chars(), display.Len());
  }
}

bool LocalizedText::TryExportToString(WideString& out, bool quotePlainText) const {
  ExportToString(out, quotePlainText);
  return true;
}

namespace {

// The display strings of two texts for a comparison, each display string read once: texts
// that show one display string share the read, since a second read of it could give a newer
// string and end the reference of the first.
struct BothStrings {
  const WideString& text;
  const WideString& other;
};

BothStrings ReadBoth(const LocalizedText& text, const LocalizedText& other) {
  const DisplayString& shown = text.GetData()->GetDisplayStringObject();
  const DisplayString& otherShown = other.GetData()->GetDisplayStringObject();
  const WideString& a = shown.Get();
  return BothStrings{a, &shown == &otherShown ? a : otherShown.Get()};
}

// Brings other up to date, then text, before a comparison reads their display strings: a
// rebuild reads the strings of the texts it is made of, so both are read after both rebuilds.
BothStrings RebuildAndReadBoth(const LocalizedText& text, const LocalizedText& other) {
  RebuildTextIfStale(other);
  RebuildTextIfStale(text);
  return ReadBoth(text, other);
}

}  // namespace

bool LocalizedText::IdenticalTo(const LocalizedText& other, uint8 compareFlags) const {
  if (data_ == other.data_) return true;
  // Texts that show one display string are the same text, but for the missing-entry string that
  // every text-table text without its entry shows.
  const DisplayString* shown = &data_->GetDisplayStringObject();
  if (shown == &other.data_->GetDisplayStringObject() && shown != GetMissingTableEntryDisplayString().Get()) {
    return true;
  }
  // Records hold texts that their comparison compares in turn: so far down, and no further.
  static constinit thread_local int32 deepLevels = 0;
  if ((compareFlags & kTextCompareDeep) != 0 && deepLevels < kMaxTextNestingDepth) {
    const TextSourceRecord& a = data_->GetSourceRecord();
    const TextSourceRecord& b = other.data_->GetSourceRecord();
    ++deepLevels;
    const bool same = a.GetKind() == b.GetKind() && a.IsIdentical(b, compareFlags);
    --deepLevels;
    if (same) return true;
  }
  constexpr uint32 kPlainOrInvariant = kFlagCultureInvariant | kFlagFromPlainString;
  if ((compareFlags & kTextCompareDisplayStrings) != 0 && (flags_ & kPlainOrInvariant) != 0 &&
      (other.flags_ & kPlainOrInvariant) != 0) {
    const DisplayString::InnerReads inner;
    const BothStrings both = RebuildAndReadBoth(*this, other);
    return SameUnits(both.text, both.other);
  }
  return false;
}

int32 LocalizedText::CompareTo(const LocalizedText& other) const {
  const DisplayString::InnerReads inner;
  const BothStrings both = RebuildAndReadBoth(*this, other);
  return WideString::CompareTo(both.text, both.other, false);
}

int32 LocalizedText::CompareToCaseIgnored(const LocalizedText& other) const {
  const DisplayString::InnerReads inner;
  const BothStrings both = RebuildAndReadBoth(*this, other);
  return StringCompareNoCase(both.text.Chars(), both.other.Chars());
}

bool LocalizedText::EqualTo(const LocalizedText& other) const {
  const DisplayString::InnerReads inner;
  const BothStrings both = RebuildAndReadBoth(*this, other);
  return SameUnits(both.text, both.other);
}

bool LocalizedText::EqualToCaseIgnored(const LocalizedText& other) const {
  const DisplayString::InnerReads inner;
  const BothStrings both = RebuildAndReadBoth(*this, other);
  return both.text.Len() == both.other.Len() &&
         StringCompareNoCase(both.text.Chars(), both.other.Chars()) == 0;
}

bool LocalizedText::LessIgnoringCase(const LocalizedText& a, const LocalizedText& b) {
  return Sign(a.CompareToCaseIgnored(b)) < 0;
}

namespace {

LocalizedText Transformed(const LocalizedText& source, uint8 transform) {
  const DisplayString::InnerReads inner;
  WideString display = TransformTextSource::Apply(source.ToString(), transform);
  return MakeGeneratedText(TransformTextSource(source, transform), std::move(display));
}

// The units [first, last] of display, the text's display string read once, as a new
// plain-string text, or the text itself when that is all of it.
LocalizedText Trimmed(const LocalizedText& source, const WideString& display, int32 first, int32 last) {
  if (first == 0 && last == display.Len() - 1) return source;
  WideString part = last >= first ? WideString(display.Chars() + first, last - first + 1) : WideString();
  return source.IsCultureInvariant() ? LocalizedText::AsCultureInvariant(std::move(part))
                                     : LocalizedText::FromPlainString(std::move(part));
}

int32 LeadingWhitespace(const WideString& s) {
  int32 i = 0;
  while (i < s.Len() && IsWhitespaceChar(s.Chars()[i])) ++i;
  return i;
}

}  // namespace

LocalizedText LocalizedText::ToLower() const { return Transformed(*this, TransformTextSource::kToLower); }
LocalizedText LocalizedText::ToUpper() const { return Transformed(*this, TransformTextSource::kToUpper); }

LocalizedText LocalizedText::TrimPrecedingWhitespace() const {
  const DisplayString::InnerReads inner;
  const WideString& s = ToString();
  return Trimmed(*this, s, LeadingWhitespace(s), s.Len() - 1);
}

LocalizedText LocalizedText::TrimTrailingWhitespace() const {
  const DisplayString::InnerReads inner;
  const WideString& s = ToString();
  int32 j = s.Len() - 1;
  while (j >= 0 && IsWhitespaceChar(s.Chars()[j])) --j;
  return Trimmed(*this, s, 0, j);
}

LocalizedText LocalizedText::TrimPrecedingAndTrailingWhitespace() const {
  const DisplayString::InnerReads inner;
  const WideString& s = ToString();
  const int32 i = LeadingWhitespace(s);
  int32 j = s.Len() - 1;
  while (j > i && IsWhitespaceChar(s.Chars()[j])) --j;
  if (i == s.Len()) j = i - 1;  // only white space
  return Trimmed(*this, s, i, j);
}

}  // namespace keel

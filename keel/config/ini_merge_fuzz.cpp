// Fuzz target of the writer over a file it replaces: any file text, read plainly and written
// back over itself unchanged, comes back unit for unit; after edits (a value set, a key added,
// a key removed, a section removed) what is written reads back as the document.
#include <cstddef>
#include <cstdint>

#include "keel/base/character_class.h"
#include "keel/config/config_file_text.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_writer.h"

namespace {

using namespace keel;

WideString Compose(IniDocument& document, const WideString& text) {
  PreservedTextMap none;
  return ComposeDocumentText(document, WideString(u"fuzz.ini"), text, FirstLineBreakOf(text), none,
                             GrowableArray<WideString>());
}

// Whether every section and value of a is in b, in the same order, and b has no others.
bool SameValues(const IniDocument& a, const IniDocument& b) {
  if (a.sections.Count() != b.sections.Count()) return false;
  GrowableArray<NameValue> keys;
  GrowableArray<WideString> left;
  GrowableArray<WideString> right;
  for (const auto& named : a.sections) {
    const IniSection* other = b.FindSection(named.key);
    if (other == nullptr || named.value.entries.Count() != other->entries.Count()) return false;
    named.value.GetUniqueKeys(&keys);
    for (const NameValue& key : keys) {
      left.Clear();
      right.Clear();
      named.value.MultiFindTexts(key, &left, true);
      other->MultiFindTexts(key, &right, true);
      if (left.Count() != right.Count()) return false;
      for (int32 i = 0; i < left.Count(); ++i) {
        if (!WideString::Equals(left[i], right[i], false)) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  WideString text;
  ConfigTextFromBytes(&text, data, static_cast<int32>(size), nullptr);
  // A text of blank lines is what a save of nothing writes: it is not kept.
  bool blank = true;
  for (int32 i = 0; blank && i < text.Len(); ++i) blank = IsWhiteSpace(text.Chars()[i]);

  IniDocument document;
  IniDocument::ParseText(document, text);
  const WideString same = Compose(document, text);
  if (!blank && !WideString::Equals(same, text, false)) __builtin_trap();

  // Edits chosen by the input's first byte, on the first section and its first key.
  const uint8_t choice = size > 0 ? data[0] : 0;
  if (document.sections.Count() > 0) {
    const WideString sectionName = document.sections.begin()->key;
    IniSection& section = document.sections.begin()->value;
    if (section.entries.Count() > 0) {
      const NameValue key = section.entries.begin()->key;
      const WideString keyText = key.ToString();
      if ((choice & 1) != 0) IniDocument::SetString(document, sectionName.Chars(), keyText.Chars(), u"edited value");
      if ((choice & 2) != 0) section.RemoveAllOf(key);
    }
    if ((choice & 4) != 0) IniDocument::SetString(document, sectionName.Chars(), u"FuzzAddedKey", u"added");
    if ((choice & 8) != 0) IniDocument::RemoveSection(document, sectionName);
  }
  if ((choice & 16) != 0) IniDocument::SetString(document, u"FuzzAddedSection", u"Key", u"value");
  const WideString written = Compose(document, text);
  IniDocument back;
  IniDocument::ParseText(back, written);
  if (!SameValues(document, back)) __builtin_trap();
  return 0;
}

// Fuzz target of the ini parsers: any file bytes parse without a fault and come back from their
// text byte for byte, a document written back with the key-line writer reads back with the
// same values, and a key the setters would store (its first line taken as a key) reads back as
// itself through both parsers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keel/config/config_file_text.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size > (1u << 20)) return 0;
  // Files are read as the configuration code reads them: bytes that are not UTF-8 kept as escape
  // units. A UTF-8 file without a byte-order mark comes back from its text byte for byte.
  WideString text;
  ConfigTextFromBytes(&text, data, static_cast<int32>(size), nullptr);
  const bool marked = (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) ||
                      (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF);
  if (!marked) {
    GrowableArray<uint8> back;
    ConfigTextToBytes(text, &back);
    if (back.Count() != static_cast<int32>(size) || (size > 0 && std::memcmp(back.Data(), data, size) != 0)) {
      __builtin_trap();
    }
  }

  IniDocument plain;
  IniDocument::ParseText(plain, text);
  IniDocument combined;
  IniDocument::CombineText(combined, text);
  IniDocument::CombineText(combined, text);

  // Every value of the plain parse, written as key lines under its section, reads back
  // unchanged. Keys and section names holding "=", "]" or line breaks cannot be written as
  // such and are left out.
  for (const auto& named : plain.sections) {
    const WideString& name = named.key;
    if (name.Contains(u"]", CaseMode::Sensitive) || name.Contains(u"\n", CaseMode::Sensitive) ||
        name.Contains(u"\r", CaseMode::Sensitive)) {
      continue;
    }
    for (const auto& entry : named.value.entries) {
      // Name texts with a number suffix or the empty name are written in another form.
      const WideString key = entry.key.ToString();
      if (key.IsEmpty() || !KeyReadsBackAsItself(key.Chars()) || key.Contains(u"_", CaseMode::Sensitive) ||
          WideString::Equals(key, WideString(u"None"), true)) {
        continue;
      }
      WideString line(u"[");
      line.AppendUnits(name.Chars(), name.Len());
      line.AppendUnits(u"]\r\n", 3);
      AppendKeyValueLine(line, key, entry.value.rawText);
      IniDocument back;
      IniDocument::ParseText(back, line);
      const IniSection* section = back.FindSection(name);
      const SettingValue* value = section != nullptr ? section->FindFirst(entry.key) : nullptr;
      if (value == nullptr || !WideString::Equals(value->rawText, entry.value.rawText, false)) __builtin_trap();
    }
  }

  // Setters take keys as zero-terminated texts: the candidate ends at a zero unit too.
  int32 keyUnits = 0;
  while (keyUnits < text.Len() && keyUnits < 256 && text.Chars()[keyUnits] != u'\n' && text.Chars()[keyUnits] != 0) {
    ++keyUnits;
  }
  const WideString key(text.Chars(), keyUnits);
  NameValue name;
  if (KeyReadsBackAsItself(key.Chars()) && ConfigKeyName(key.Chars(), &name)) {
    WideString line(u"[S]\r\n");
    AppendKeyValueLine(line, key, WideString(u"v"));
    for (const bool combine : {false, true}) {
      IniDocument back;
      if (combine) {
        IniDocument::CombineText(back, line);
      } else {
        IniDocument::ParseText(back, line);
      }
      const IniSection* section = back.FindSection(u"S");
      if (section == nullptr || section->entries.Count() != 1) __builtin_trap();
      const SettingValue* value = section->FindFirst(name);
      if (value == nullptr || !WideString::Equals(value->rawText, WideString(u"v"), false)) __builtin_trap();
    }
  }
  return 0;
}

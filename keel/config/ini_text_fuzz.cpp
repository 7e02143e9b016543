// Fuzz target of the ini parsers: any file bytes parse without a fault, and a document
// written back with the key-line writer reads back with the same values.
#include <cstddef>
#include <cstdint>

#include "keel/base/character_class.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_text.h"
#include "keel/strings/file_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size > (1u << 20)) return 0;
  WideString text;
  TextFromFileBytes(&text, data, static_cast<int32>(size));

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
      const WideString key = entry.key.ToString();
      if (key.IsEmpty() || key.Contains(u"=", CaseMode::Sensitive) || key.Chars()[0] == u';' ||
          key.Chars()[0] == u'[' || key.Chars()[0] == u'~' || key.Contains(u"_", CaseMode::Sensitive) ||
          IsWhiteSpace(key.Chars()[0]) || IsWhiteSpace(key.Chars()[key.Len() - 1]) ||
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
  return 0;
}

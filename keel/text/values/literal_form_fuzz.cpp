// Fuzz target of the literal string form of texts: any UTF-16 text must import both ways
// without a crash, and the literal of a text read back must settle: reading and writing it
// again gives the same literal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keel/text/culture/culture_manager.h"
#include "keel/text/values/localized_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  static CultureManager* const manager = CultureManager::Get();
  (void)manager;
  if (size < 1) return 0;
  // Bytes below 0xE0 pick from the first 224 units of the form's alphabet (digits and marks
  // first), so that forms are common; the rest give other units.
  static const char16 kAlphabet[] =
      u"0123456789-.uf{}|)(,\"\\ xaA"
      u"LITERAL(KEYEDTEXT,\"\\ DECIMAL_VALUE_OPTION_DEFAULT_NO_GROUPS PERCENT_AMOUNT "
      u"CURRENCY_AMOUNT DATE_TIME_VALUE_CLOCK_TZ_ DATE_OF_DAY TIME_OF_DAY UPPERCASE_TEXT "
      u"LOWERCASE_TEXT TEXT_FORMAT_BY_NAME TEXT_FORMAT_POSITIONS QSTR RoundingModes::Floor "
      u"DateTimeStyles::Brief ChoiceValue::First ShowPlusSigns(true).MostFractionDigitsToOutput";
  std::vector<char16> text;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    text.push_back(byte < 0xE0 ? kAlphabet[byte % (sizeof(kAlphabet) / 2 - 1)]
                               : static_cast<char16>(0x3000 + (byte & 0x1F) * 97));
  }
  text.push_back(0);
  LocalizedText read;
  const bool requireKnownForm = (data[0] & 1) != 0;
  if (LocalizedText::ImportFromString(text.data(), read, nullptr, nullptr, requireKnownForm) == nullptr) {
    return 0;
  }
  read.ToString();
  // A quoted plain text reads back culture-invariant (as a plain string while identities are
  // not tracked), so the literal settles after one round: the second and third rounds agree.
  WideString previous;
  read.ExportToString(previous, true);
  for (int round = 0; round < 2; ++round) {
    LocalizedText again;
    if (LocalizedText::ImportFromString(previous.Chars(), again, nullptr, nullptr, true) == nullptr) {
      __builtin_trap();
    }
    WideString next;
    again.ExportToString(next, true);
    if (round == 1 && !WideString::Equals(previous, next, false)) __builtin_trap();
    previous = std::move(next);
  }
  return 0;
}

// FormattedText: a UTF-16 printf text formatted for the log. It fits a 512-unit buffer on the
// stack, or takes one heap block of the length the formatter reports, never growing by trial.
#pragma once

#include <cstdarg>

#include "keel/base/types.h"
#include "keel/base/wide_format.h"

namespace keel {

class FormattedText {
 public:
  static constexpr int32 kStackUnits = 512;
  // Longer texts are cut to this many units less one: a runaway argument cannot ask for an
  // unbounded block.
  static constexpr int32 kMaxUnits = 1 << 20;

  // args is only read through copies, so the caller may use it again.
  FormattedText(const char16* format, va_list args);
  // The same over packed arguments, each checked against its conversion.
  FormattedText(const char16* format, const FormatArg* args, int32 argCount);
  ~FormattedText();
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  // The text, or kFormatErrorText for a bad format; null when the heap block could not be
  // had (the line is then lost, as the allocators' own reports must not fail on it).
  const char16* Text() const { return text_; }

  static constexpr const char16* kFormatErrorText = u"<format error>";

 private:
  template <class Formatter>
  void Fill(const Formatter& formatInto);

  char16 stack_[kStackUnits];
  char16* heap_ = nullptr;
  const char16* text_ = nullptr;
};

// Heap blocks FormattedText has taken since the process started (tests read it).
uint64 FormattedTextHeapBlockCount();

}  // namespace keel

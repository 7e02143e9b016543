// Output to the console (standard output) and yes/no questions answered on it.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// printf onto standard output with the C runtime's 8-bit conventions and the C locale; returns
// what the C runtime returns (the bytes written, or a negative value on failure).
int32 ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text, in UTF-8, onto standard output.
void ConsolePrintText(const char16* text);

// The host says whether it is a console program; prompts are asked when it is or when standard
// input is a terminal.
void SetConsoleProgram(bool isConsoleProgram);
// With automatic answers on, every prompt prints its question and answers yes by itself.
void SetConsoleAutomaticAnswers(bool automatic);

// Asks the question on the console and reads one line (at most 256 bytes) from standard input:
// yes when its first character is 'y' or 'Y'. Yes without asking when there is no console
// (neither flag above); yes after printing the question when answers are automatic or the run
// is non-interactive (IsNonInteractiveRun). No when nothing can be read: a closed input must
// not consent to what was asked.
bool ConsoleYesNoPrompt(const char16* question);

// Whether standard input is a terminal (someone may be typing).
bool IsConsoleInputTerminal();
// Reads one line of UTF-8 from standard input into line (UTF-16, without its line break; a
// line longer than kConsoleLineBytes keeps its first kConsoleLineBytes bytes). False at the end
// of the input, with line empty.
inline constexpr int32 kConsoleLineBytes = 65536;
bool ConsoleReadLine(WideString& line);

// "console" for a console program, else "no console".
const char16* PromptModeText();

}  // namespace keel

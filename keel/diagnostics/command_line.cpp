/*
 * Keeps the process command line in one store of fixed buffers and reads it back through free
 * functions. Set fills the current and last-set copies, and on the first call, or after a renewal
 * request, the two initial copies as well. Append changes the current copy alone. Reading any copy
 * through its getter before the first Set is a fatal error.
 */
#include "keel/diagnostics/command_line.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_functions.h"
#include "keel/diagnostics/internal/command_line_store.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

constexpr const char16* kReadBeforeSet = u"The command line was read before it was set.";
constexpr const char16* kRefusedMessage =
    u"The command line is longer than %d characters; only its first %d are kept: %s";

// A bounded copy: at most 16383 units and a terminator at unit 16383.
void StoreCopy(char16 (&buffer)[kCommandLineUnits], const char16* text) {
  int32 length = 0;
  for (; length < kCommandLineUnits - 1 && text[length] != 0; ++length) buffer[length] = text[length];
  buffer[length] = 0;
  buffer[kCommandLineUnits - 1] = 0;
}

// The store refuses what it cannot keep whole.
bool CommandLineIsRejected(const char16* text) {
  // The bound is one more than fits: 16383 units pass, 16384 or more are refused.
  return TextLengthBounded(text, kCommandLineUnits) >= kCommandLineUnits;
}

// Constant-initialised, so it is usable before any start-up initialiser runs.
constinit CommandLineStore g_store;

const char16* ProcessCommandLineOrNull() { return g_store.CurrentOrNull(); }

}  // namespace

bool CommandLineStore::Set(const char16* text) {
  // A null text counts as an empty command line, and the store is set afterwards.
  if (text == nullptr) text = u"";
  // Later calls leave the initial copies alone, so they keep the text the process began with. A
  // renewal request is used up by one call.
  if (isSet_ == 0 || renewInitial_ != 0) {
    StoreCopy(initial_, text);
    StoreCopy(initialForReports_, text);
    renewInitial_ = 0;
  }
  StoreCopy(current_, text);
  StoreCopy(lastSet_, text);
  isSet_ = 1;
  // The shortened copies are already in place here, so a refused text still leaves the store set
  // and readable; the caller learns of the cut from the false result and the message.
  if (!CommandLineIsRejected(text)) return true;
  // No message box here: the person at the terminal and the log both get the refusal.
  WideString message;
  message.AppendFormatted(kRefusedMessage, kCommandLineUnits - 1, kCommandLineUnits - 1, current_);
  ShowMessageOnLogAndStandardError(&InitLog.name, kLogLevelError, message.Chars());
  return false;
}

void CommandLineStore::Append(const char16* text) {
  if (text == nullptr) return;
  // The length is at most 16383, so the terminator below stays inside the buffer even when it is
  // full. Text that does not fit is dropped silently, and no space is put in between.
  int32 length = static_cast<int32>(TextLengthBounded(current_, kCommandLineUnits - 1));
  for (; length < kCommandLineUnits - 1 && *text != 0; ++length, ++text) current_[length] = *text;
  current_[length] = 0;
}

const char16* CommandLineStore::Current() const {
  if (isSet_ == 0) KEEL_LOG_FATAL(InitLog, kReadBeforeSet);
  return current_;
}

const char16* CommandLineStore::LastSet() const {
  if (isSet_ == 0) KEEL_LOG_FATAL(InitLog, kReadBeforeSet);
  return lastSet_;
}

const char16* CommandLineStore::Initial() const {
  if (isSet_ == 0) KEEL_LOG_FATAL(InitLog, kReadBeforeSet);
  return initial_;
}

const char16* CommandLineStore::InitialForReports() const {
  if (isSet_ == 0) KEEL_LOG_FATAL(InitLog, kReadBeforeSet);
  return initialForReports_;
}

bool CommandLineSet(const char16* text) {
  const bool accepted = g_store.Set(text);
  // From here on the platform's switch readers see the store's current copy.
  SetCommandLineSource(&ProcessCommandLineOrNull);
  return accepted;
}

const char16* CommandLineGet() { return g_store.Current(); }
const char16* CommandLineGetLastSet() { return g_store.LastSet(); }
const char16* CommandLineGetInitial() { return g_store.Initial(); }
const char16* CommandLineGetInitialForReports() { return g_store.InitialForReports(); }
bool CommandLineIsSet() { return g_store.IsSet(); }
void CommandLineRenewInitialOnNextSet() { g_store.RenewInitialOnNextSet(); }
void CommandLineAppend(const char16* text) { g_store.Append(text); }

// Returns the start of the next token, or the terminator if there is none. From "my app"x -a, with
// the quotes in the text, it skips the quoted part, then the x up to the space, and returns the
// position of -a. A quote left open runs to the end of the text.
const char16* SkipCommandLineToken(const char16* cursor) {
  if (cursor == nullptr) return nullptr;
  if (*cursor == u'"') {
    ++cursor;
    while (*cursor != 0 && *cursor != u'"') ++cursor;
    if (*cursor == 0) return cursor;
    ++cursor;
  }
  while (*cursor != 0 && *cursor != u' ') ++cursor;
  if (*cursor == 0) return cursor;
  while (*cursor == u' ') ++cursor;
  return cursor;
}

}  // namespace keel

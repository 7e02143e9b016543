/*
 * Breaks a block of text into lines and sends each one either to a log channel or, without a
 * channel, to the debugger output. BlockWriter makes that choice for the body, while
 * LogMultilineText splits the text and copies it piece by piece into a bounded buffer. The stack
 * dump gathers a back trace as bytes, widens it, passes it through the same splitter and flushes
 * the main log last.
 */
#include "keel/diagnostics/multiline_log.h"

#include "keel/base/debug_output.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/stack_trace.h"
#include "keel/diagnostics/internal/report_room.h"
#include "keel/diagnostics/internal/report_text.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/memory/crt_heap.h"
#include "keel/platform/command_line_switches.h"

namespace keel {
namespace {

constexpr const char16* kFramedSwitch = u"FramedLogText";
constexpr const char16* kUnattendedSwitch = u"unattended";
constexpr const char16* kOpeningLine = u"==== begin text block ====";
constexpr const char16* kClosingLine = u"==== end text block ====";
constexpr const char16* kIndentTrigger = u"0x";
constexpr const char16* kIndent = u"    ";
constexpr const char16* kLineFormat = u"%s%s";
constexpr const char16* kDebugHeaderFormat = u"%s\n";
constexpr const char16* kDebugLineFormat = u"%s%s\n";
constexpr const char16* kDefaultStackHeader = u"Stack of the calling thread:";
constexpr const char16* kNoStackText = u"(no memory for the stack text)";
constexpr int32 kStackBytes = 65535;

// Only ASCII letters are folded. The length check comes before the read of text[i], so the text
// "0" against the prefix "0x" fails at index 1.
bool StartsWithIgnoringCase(const char16* text, int32 length, const char16* prefix) {
  for (int32 i = 0; prefix[i] != 0; ++i) {
    if (i >= length) return false;
    const auto lower = [](char16 c) { return c >= u'A' && c <= u'Z' ? char16(c - u'A' + u'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

class BlockWriter {
 public:
  BlockWriter(const NameValue* channelName, const char* sourceFile, int32 line,
              LogLevel level)
      : channel_(channelName), file_(sourceFile), line_(line), level_(level) {}

  bool HasChannel() const { return channel_ != nullptr && !channel_->IsNone(); }

  void Write(const char16* prefix, const char16* text) {
    if (HasChannel()) {
      // The text travels as an argument of "%s%s", never as the format itself, so a percent sign
      // in it is printed as it stands.
      LogFormattedWithContext(file_, line_, channel_, level_, kLineFormat, prefix, text);
    } else {
      PlatformDebugOutputFormatted(kDebugLineFormat, prefix, text);
    }
  }

 private:
  const NameValue* channel_;
  const char* file_;
  int32 line_;
  LogLevel level_;
};

}  // namespace

void LogMultilineText(const NameValue* channelName, const char* sourceFile, int32 line,
                      const char16* header, const char16* text, LogLevel level) {
  BlockWriter writer(channelName, sourceFile, line, level);
  const char16* commandLine = CurrentCommandLine();
  // Without a channel the block is never framed, and the command line is not searched.
  const bool framed = writer.HasChannel() && CommandLineHasSwitch(commandLine, kFramedSwitch) &&
                      CommandLineHasSwitch(commandLine, kUnattendedSwitch);
  if (framed) writer.Write(u"", kOpeningLine);
  if (header == nullptr) header = u"";
  if (writer.HasChannel()) {
    writer.Write(u"", header);
    writer.Write(u"", u"");
  } else {
    PlatformDebugOutputFormatted(kDebugHeaderFormat, header);
  }

  // In the report's room: reports log their texts on threads with little stack left.
  ReportRoom<char16> room(kMultilinePieceUnits + 1);
  char16* const piece = room.Data();
  const int32 pieceUnits = room.Count() - 1;
  const char16* at = text != nullptr ? text : u"";
  while (*at != 0) {
    const char16* end = at;
    while (*end != 0 && *end != u'\r' && *end != u'\n') ++end;
    // A long line goes out in pieces, each a log line of its own.
    const char16* from = at;
    // The body runs at least once, so an empty line is logged as an empty line. With 1023 units to
    // a piece, a line of 2500 units goes out as 1023, 1023 and 454, and one of exactly 1023 as a
    // single piece.
    do {
      const int32 count = end - from > pieceUnits ? pieceUnits : static_cast<int32>(end - from);
      for (int32 i = 0; i < count; ++i) piece[i] = from[i];
      piece[count] = 0;
      writer.Write(StartsWithIgnoringCase(piece, count, kIndentTrigger) ? kIndent : u"", piece);
      from += count;
    } while (from < end);
    // CR LF counts as one break, so "a\r\n\r\nb" gives "a", an empty line and "b". A break at the
    // very end adds no empty line, because the outer loop then stops at the terminator.
    if (*end == u'\r' && end[1] == u'\n') {
      end += 2;
    } else if (*end != 0) {
      ++end;
    }
    at = end;
  }
  if (framed) writer.Write(u"", kClosingLine);
}

void DumpStackToLog(const char16* header, LogLevel level) {
  char* bytes = static_cast<char*>(CrtMalloc(kStackBytes));
  // One char16 for each byte of the trace. If the first allocation failed, this one is not tried
  // and text is null as well.
  char16* text =
      bytes != nullptr ? static_cast<char16*>(CrtMalloc(kStackBytes * sizeof(char16))) : nullptr;
  if (text == nullptr) {
    LogMultilineText(&AssertionLog.name, __FILE__, __LINE__, header, kNoStackText, level);
  } else {
    // Makes the buffer an empty string, so there is valid text to widen even if the back trace
    // writes nothing.
    bytes[0] = 0;
    DumpBackTraceToBuffer(bytes, kStackBytes, 1, nullptr);
    AppendWidenedBytes(text, 0, kStackBytes, bytes);
    LogMultilineText(&AssertionLog.name, __FILE__, __LINE__, header, text, level);
  }
  // Both paths end here, the failed allocations included, so text or both pointers can be null.
  CrtFree(text);
  CrtFree(bytes);
  GetMainLogOutput().Flush();
}

void DumpStackToLogDefault(LogLevel level) { DumpStackToLog(kDefaultStackHeader, level); }

}  // namespace keel

// The text of back traces: one line per frame, built by bounded copies into fixed buffers.
#include <algorithm>
#include <cstring>
#include <new>

#include "keel/base/buffer_format.h"
#include "keel/base/internal/file_name_part.h"
#include "keel/base/internal/large_stack_call.h"
#include "keel/base/internal/trace_frames.h"
#include "keel/base/stack_trace.h"

namespace keel {
namespace {

constexpr int32 kMaxTraceFrames = 100;
constexpr uint64 kLineCapacity = 1024;
constexpr int32 kPieceCapacity = 256;
// Frames of the capture itself: CaptureTraceFrames and the public entry point.
constexpr uint32 kOwnFrames = 2;

constexpr const char* kAddressFormat = "0x%016llx ";
constexpr const char* kModuleSeparator = "!";
constexpr const char* kUnknownFunction = "[unknown function]";
constexpr const char* kFileAndLineFormat = " [%s:%d]";
constexpr const char* kNoFileAndLine = "";
constexpr const char* kLineEnd = "\n";

// Appends `piece` to the zero-terminated text in `out`, cut to what fits; the last byte of the
// buffer is always a terminator. Nothing happens when the buffer is already full.
void AppendBounded(char* out, uint64 capacity, const char* piece) {
  const uint64 length = strnlen(out, capacity);
  if (length >= capacity) {
    out[capacity - 1] = '\0';
    return;
  }
  const uint64 room = capacity - length - 1;
  const uint64 pieceLength = strnlen(piece, room);
  std::memcpy(out + length, piece, pieceLength);
  out[length + pieceLength] = '\0';
}

// The frames to skip before the caller's: its own unless a context names the first frame.
uint64 FramesToSkip(uint32 skipCount, const void* context) {
  return context == nullptr ? uint64{skipCount} + kOwnFrames : uint64{skipCount};
}

// Runs the lookups of a whole trace on the large stack at once, rather than a helper for each
// frame; where no helper can be made they run here, and each lookup keeps what the loader
// knows.
void RunLookups(void* state, void (*lookups)(void*)) {
  if (!CallOnLargeStack(lookups, state)) lookups(state);
}

// The frames of a trace captured on the calling thread, and where their lookups go: lines of
// text, or records.
struct TraceLookups {
  uint64 frames[kMaxTraceFrames];
  uint64 first;
  uint64 count;
  char* text;
  uint64 textSize;
  FrameSymbolRecord* records;
  int32 written;
};

// The lookups are never inlined into the captures: their symbol records are large, and they
// belong on the large stack, not on the calling thread's.
__attribute__((noinline)) void FormatTraceLines(void* state) {
  TraceLookups& l = *static_cast<TraceLookups*>(state);
  for (uint64 i = l.first; i < l.count; ++i) {
    FrameSymbolRecord record;
    LookupSymbol(l.frames[i], &record);
    FormatSymbolLine(record, l.text, l.textSize);
    AppendBounded(l.text, l.textSize, kLineEnd);
  }
}

__attribute__((noinline)) void LookUpTraceRecords(void* state) {
  TraceLookups& r = *static_cast<TraceLookups*>(state);
  for (uint64 i = r.first; i < r.count; ++i) {
    FrameSymbolRecord* record = new (&r.records[r.written++]) FrameSymbolRecord;
    LookupSymbol(r.frames[i], record);
  }
}

}  // namespace

bool FormatSymbolLine(const FrameSymbolRecord& record, char* out, uint64 outSize) {
  char line[kLineCapacity] = {};
  char piece[kPieceCapacity] = {};
  NarrowFormatToBuffer(piece, kPieceCapacity, kAddressFormat,
                       static_cast<unsigned long long>(record.programCounter));
  AppendBounded(line, kLineCapacity, piece);
  const char* moduleName = FileNamePart(record.modulePath);
  if (moduleName[0] != '\0') {
    AppendBounded(line, kLineCapacity, moduleName);
    AppendBounded(line, kLineCapacity, kModuleSeparator);
  }
  const bool functionKnown = record.functionName[0] != '\0';
  AppendBounded(line, kLineCapacity, functionKnown ? record.functionName : kUnknownFunction);
  if (record.sourceFile[0] != '\0' && record.line > 0) {
    std::memset(piece, 0, sizeof(piece));
    // A file name too long for the piece buffer leaves a cut, still terminated, text.
    NarrowFormatToBuffer(piece, kPieceCapacity, kFileAndLineFormat, record.sourceFile,
                         static_cast<int>(record.line));
    AppendBounded(line, kLineCapacity, piece);
  } else {
    AppendBounded(line, kLineCapacity, kNoFileAndLine);
  }
  if (out != nullptr && outSize > 0) AppendBounded(out, outSize, line);
  return functionKnown;
}

bool ProgramCounterToText(int32, uint64 programCounter, char* out, uint64 outSize) {
  if (out == nullptr || outSize == 0) return false;
  FrameSymbolRecord record;
  LookupSymbol(programCounter, &record);
  return FormatSymbolLine(record, out, outSize);
}

__attribute__((noinline)) void DumpBackTraceToBuffer(char* out, uint64 outSize,
                                                     uint32 skipCount, const void* context) {
  if (out == nullptr || outSize == 0) return;
  TraceLookups lines;
  lines.count = static_cast<uint64>(CaptureTraceFrames(lines.frames, kMaxTraceFrames, context));
  lines.first = FramesToSkip(skipCount, context);
  lines.text = out;
  lines.textSize = outSize;
  // The frames are this thread's; their lookups run on the large stack (LookupSymbol).
  RunLookups(&lines, &FormatTraceLines);
}

__attribute__((noinline)) int32 CaptureBackTraceSymbols(FrameSymbolRecord* out, int32 maxRecords,
                                                        uint32 skipCount, const void* context) {
  if (out == nullptr || maxRecords <= 0) return 0;
  TraceLookups records;
  records.first = FramesToSkip(skipCount, context);
  const int32 wanted = static_cast<int32>(
      std::min<uint64>(records.first + static_cast<uint64>(maxRecords), uint64{kMaxTraceFrames}));
  records.count = static_cast<uint64>(CaptureTraceFrames(records.frames, wanted, context));
  records.records = out;
  records.written = 0;
  RunLookups(&records, &LookUpTraceRecords);
  return records.written;
}

}  // namespace keel

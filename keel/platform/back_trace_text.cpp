// The text of back traces: one line per frame, built by bounded copies into fixed buffers.
#include <cstring>

#include "keel/platform/buffer_format.h"
#include "keel/platform/internal/trace_frames.h"
#include "keel/platform/stack_trace.h"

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

// The text after the last '/' or '\\', whichever comes later; the whole path without either.
const char* FileNamePart(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  return name;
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
  uint64 frames[kMaxTraceFrames];
  const int32 count = CaptureTraceFrames(frames, kMaxTraceFrames, context);
  const uint64 skip = context == nullptr ? uint64{skipCount} + kOwnFrames : skipCount;
  for (uint64 i = skip; i < static_cast<uint64>(count); ++i) {
    FrameSymbolRecord record;
    LookupSymbol(frames[i], &record);
    FormatSymbolLine(record, out, outSize);
    AppendBounded(out, outSize, kLineEnd);
  }
}

}  // namespace keel

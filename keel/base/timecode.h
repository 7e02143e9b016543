// Frame rates, frame times and SMPTE timecodes (with drop-frame numbering), and the process's
// optional frame time that the host sets and the library reads.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct FrameRate {
  int32 numerator;
  int32 denominator;
  double AsDouble() const { return denominator != 0 ? double(numerator) / denominator : 0.0; }
};

struct FrameTime {
  int32 frame;
  float subFrame;  // 0 to below 1
};

struct QualifiedFrameTime {
  FrameTime time;
  FrameRate rate;
};

struct Timecode {
  int32 hours;
  int32 minutes;
  int32 seconds;
  int32 frames;
  bool dropFrame;
};

// The timecode of a frame number: hours, minutes, seconds and frames at the rate's whole
// frames per second (29.97 counts as 30). With dropFrame the SMPTE 12M numbering skips two
// frame numbers (four above 30 frames per second) at the start of every minute but every
// tenth. A negative frame gives negative fields; a rate of no frames gives all zero.
Timecode* TimecodeFromFrame(Timecode* out, const FrameTime* time, const FrameRate* rate,
                            bool dropFrame);
// The frame number of a timecode at the rate, the inverse of TimecodeFromFrame; fields beyond
// their range carry into the next (45 frames at 30 per second are one second and 15 frames).
int32 FrameFromTimecode(const Timecode& timecode, FrameRate rate);

// The frame time the host gives the process, unset until it does. Written by one thread
// (normally the main thread), read afterwards; nothing here locks.
class ProcessFrameTime {
 public:
  struct Optional {
    QualifiedFrameTime value;
    bool isSet;
  };
  static Optional Get();
  static void Set(const QualifiedFrameTime& value);
  // Unsets it; the stored value stays for a later Get after Set.
  static void Clear();
  static void SetFromTimecode(const Timecode& timecode, FrameRate rate);
  // The stored time as a timecode, all zero while unset. Drop-frame numbering is used at the
  // NTSC rates (29.97 and 59.94 frames per second) when drop-frame timecodes are asked for.
  static Timecode* GetTimecode(Timecode* out);
  // The stored rate, 60000/1 while unset.
  static FrameRate* GetFrameRate(FrameRate* out);
  // Whether timecodes at the NTSC rates use drop-frame numbering; false until set.
  static void SetDropFrameTimecodes(bool dropFrame);
  static bool DropFrameTimecodes();
};

}  // namespace keel

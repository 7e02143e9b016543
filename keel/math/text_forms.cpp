/*
 * Converts math values to and from streams and text, and evaluates short arithmetic texts. The
 * stream functions use one body for both directions, and the stream's saving or loading state
 * decides which way the value goes. Parsers that need the whole text to match collect results in
 * locals and write the output last. ParseNumericExpression wraps EvaluateNumericExpression, which
 * runs the recursive Evaluate over a cursor and then cuts what was read from the string.
 */
#include "keel/math/text_forms.h"

#include <xmmintrin.h>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_to_number.h"
#include "keel/math/text_scanning.h"
#include "keel/strings/city_hash.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/string_format.h"

namespace keel {

namespace {

// Parts of a transform, from the matrix beside the transform's own, that differ by more than
// this are logged by DebugEqualsMatrix.
constexpr float DiagnosticTolerance = 1e-3f;
// Brackets and unary operators of the expression reader nest at most this deep.
constexpr int32 kExpressionDepthLimit = 64;

// Floor of x by the round-to-nearest conversion of 2x + 0.5, halved; x limited to a range
// whose double fits 32 bits (the result is reduced to 8 or 16 bits anyway).
int32 RoundToInt(float x) {
  // NaN fails all three comparisons and becomes 0.
  const float limited = x > 1e9f ? 1e9f : (x < -1e9f ? -1e9f : (x == x ? x : 0.0f));
  // In the default rounding mode halves go up: 2.4 becomes 5.3, 5, then 2, and 2.5 becomes 5.5, 6,
  // then 3. The shift rounds down, so -0.6 becomes -0.7, -1, then -1.
  return _mm_cvtss_si32(_mm_set_ss(2.0f * limited + 0.5f)) >> 1;
}

void TransferFloat(SerialStream& stream, float& value) {
  if (stream.TestFlag(kSerialByteSwap)) {
    uint32 bits;
    __builtin_memcpy(&bits, &value, 4);
    stream.SerializeSwapped(bits);
    __builtin_memcpy(&value, &bits, 4);
  } else {
    stream.Serialize(&value, 4);
  }
}

// Stores each angle as a fraction of a full turn in Bits bits, after a one-bit flag that is 0 when
// the fraction is 0. Saving leaves the angles alone; loading rewrites all three.
template <int Bits>
void SerializeCompressed(EulerAngles& a, SerialStream& stream) {
  constexpr float kSteps = Bits == 8 ? 256.0f : 65536.0f;
  constexpr uint32 kMask = Bits == 8 ? 0xFFu : 0xFFFFu;
  for (float* angle : {&a.pitch, &a.yaw, &a.roll}) {
    uint32 value = 0;
    if (stream.IsSaving()) {
      // The mask wraps whole turns and negative angles: for 8 bits, -90 becomes -64 and then 192,
      // and 360 becomes 256 and then 0.
      value = static_cast<uint32>(RoundToInt(*angle * (kSteps / 360.0f))) & kMask;
    }
    uint8 flag = value != 0 ? 1 : 0;
    stream.SerializeBits(&flag, 1);
    if (flag != 0) {
      if constexpr (Bits == 8) {
        uint8 byte = static_cast<uint8>(value);
        stream.Serialize(&byte, 1);
        value = byte;
      } else {
        uint16 half = static_cast<uint16>(value);
        if (stream.TestFlag(kSerialByteSwap)) {
          stream.SerializeSwapped(half);
        } else {
          stream.Serialize(&half, 2);
        }
        value = half;
      }
    } else {
      value = 0;
    }
    // Loaded angles run from 0 up to but not including 360, so a saved -90 comes back as 192 * 360
    // / 256 = 270.
    if (stream.IsLoading()) *angle = static_cast<float>(value) * (360.0f / kSteps);
  }
}

// Reads exactly three comma-separated numbers, with spaces allowed around each. out must point at
// three consecutive floats and is written only when the whole text matches, so a failure leaves it
// as it was.
bool ThreeNumbersFromText(const WideString& text, float* out) {
  const char16* p = text.Chars();
  float values[3];
  for (int32 i = 0; i < 3; ++i) {
    while (*p == u' ') ++p;
    const char16* end = nullptr;
    values[i] = TextToFloat(p, &end);
    if (end == p) return false;
    p = end;
    while (*p == u' ') ++p;
    if (i < 2) {
      if (*p != u',') return false;
      ++p;
    }
  }
  if (*p != 0) return false;
  for (int32 i = 0; i < 3; ++i) out[i] = values[i];
  return true;
}

// The expression reader works on a cursor into the text; the caller's string loses what was
// read when it returns.
struct ExpressionCursor {
  const char16* units;
  int32 count;
  int32 position;

  // The next character past separators; 0 at the end. start receives its position, for
  // putting it back.
  char16 Next(int32* start) {
    while (position < count && units[position] == kTextScanSeparator) ++position;
    *start = position;
    return position < count ? units[position++] : 0;
  }
};

bool IsDigit(char16 c) { return c >= u'0' && c <= u'9'; }

bool Fail(const char16* message) {
  KEEL_LOG(MathLog, kLogLevelLog, u"Numeric expression: %s", message);
  return false;
}

// Reads one operand, then folds in the operators that follow while level permits. Each right
// operand is read by a recursive call: at level 2 after + and -, at level 3 after *, / and %. In
// 1+2*3 the call for the right side of + takes 2*3 as 6, and the outer call adds it to 1. out is
// written only on success.
bool Evaluate(ExpressionCursor& text, float* out, int32 level, int32 depth) {
  if (depth > kExpressionDepthLimit) return Fail(u"nested too deeply");
  float v = 0.0f;
  int32 start;
  char16 t = text.Next(&start);
  if (IsDigit(t) || t == u'.') {
    // Next skips separators between digits too, so "1 2" reads as 12.
    while (IsDigit(t)) {
      v = static_cast<float>(t - u'0') + v * 10.0f;
      t = text.Next(&start);
    }
    if (t == u'.') {
      float w = 0.1f;
      t = text.Next(&start);
      while (IsDigit(t)) {
        v += static_cast<float>(t - u'0') * w;
        w *= 0.1f;
        t = text.Next(&start);
      }
    }
  } else if (t == u'(') {
    if (!Evaluate(text, &v, 0, depth + 1)) return false;
    int32 closing;
    // A missing closing bracket is tolerated here, and the character found instead is put back;
    // ParseNumericExpression compares the bracket counts beforehand.
    if (text.Next(&closing) != u')') text.position = closing;
    t = text.Next(&start);
  } else if (t == u'-' || t == u'+' || t == kSquareRootSymbol) {
    float operand;
    // Level 1000 makes the operand stop before any binary operator, so a sign or root binds
    // tightest: the root sign before 16+1 gives 4+1 = 5.
    if (!Evaluate(text, &operand, 1000, depth + 1)) return false;
    if (t == kSquareRootSymbol) {
      if (operand < 0.0f) return Fail(u"square root of a negative number");
      v = std::sqrt(operand);
    } else {
      v = t == u'-' ? -operand : operand;
    }
    t = text.Next(&start);
  } else {
    return Fail(u"no number where one was expected");
  }
  for (;;) {
    // start holds the position of the character last read, so restoring it leaves that character
    // for the caller.
    const auto putBack = [&] {
      text.position = start;
      *out = v;
      return true;
    };
    if (t == 0) {
      *out = v;
      return true;
    }
    if (t == u')') return putBack();
    float r;
    if (t == u'+' || t == u'-') {
      // The right operand of + or - runs at level 2 and stops here, so 12-2-3 is (12-2)-3 = 7.
      if (level > 1) return putBack();
      if (!Evaluate(text, &r, 2, depth + 1)) return false;
      v = t == u'+' ? v + r : v - r;
    } else if (t == u'*' || t == u'/' || t == u'%') {
      // One precedence, grouped to the left: the right operand stops at the next of them.
      if (level > 2) return putBack();
      // Level 3 stops the right operand at the next *, / or %, so 8/2*2 is 4*2 = 8.
      if (!Evaluate(text, &r, 3, depth + 1)) return false;
      if (t == u'*') {
        v = v * r;
      } else if (t == u'/') {
        if (r == 0.0f) return Fail(u"division by zero");
        v = v / r;
      } else {
        // The zero check follows the truncation because a divisor such as 0.5 becomes 0 only then.
        const float divisor = std::trunc(r);
        if (divisor == 0.0f) return Fail(u"remainder by zero");
        // Whole parts in float: a huge value must not reach an integer conversion.
        v = std::fmod(std::trunc(v), divisor);
      }
    } else {
      // Not an operator: the reader stops before it, as at a closing bracket, and whoever
      // wanted the whole text read finds it left over.
      return putBack();
    }
    t = text.Next(&start);
  }
}

}  // namespace

// ---- stream forms ---------------------------------------------------------------------------

bool Quaternion::SerializeCompact(Quaternion& q, SerialStream& stream, void* /*unused*/,
                                  bool* outSuccess) {
  // Only x, y and z are streamed, and loading rebuilds w from the unit length. The work is done on
  // a copy, so saving never changes q.
  Quaternion copy = q;
  if (stream.IsSaving()) {
    // A near-zero quaternion has no usable direction to normalize, so it is saved as the identity
    // and skips the unit-length check.
    if (copy.SizeSquared() <= NormalizeEpsilon) {
      copy = Identity();
    } else if (!KEEL_ENSURE_MSG(copy.IsUnit(), "saving a quaternion that is not unit length")) {
      copy = copy.MakeUnit();
    }
    // q and -q are the same rotation, and loading takes the non-negative root for w, so a negative
    // w is removed by negating all four parts.
    if (copy.w < 0.0f) copy = -copy;
  }
  TransferFloat(stream, copy.x);
  TransferFloat(stream, copy.y);
  TransferFloat(stream, copy.z);
  if (stream.IsLoading()) {
    const float s = copy.x * copy.x + copy.y * copy.y + copy.z * copy.z;
    if (1.0f - s >= 0.0f) {
      copy.w = std::sqrt(1.0f - s);
    } else {
      // The streamed parts are already too long to leave room for w: 0.6, 0.8, 0.6 gives s = 1.36,
      // so they are scaled to unit length with w = 0.
      const float r = ReciprocalSqrtRefined(s);
      copy = {copy.x * r, copy.y * r, copy.z * r, 0.0f};
    }
    q = copy;
  }
  if (outSuccess != nullptr) *outSuccess = true;
  return true;
}

void EulerAngles::SerializeCompressedByte(EulerAngles& a, SerialStream& stream) {
  SerializeCompressed<8>(a, stream);
}

void EulerAngles::SerializeCompressedShort(EulerAngles& a, SerialStream& stream) {
  SerializeCompressed<16>(a, stream);
}

bool EulerAngles::SerializeCompact(EulerAngles& a, SerialStream& stream, void* /*unused*/,
                                   bool* outSuccess) {
  SerializeCompressedShort(a, stream);
  if (outSuccess != nullptr) *outSuccess = true;
  return true;
}

bool Float2::SerializeRaw(Float2& v, SerialStream& stream) {
  TransferFloat(stream, v.x);
  TransferFloat(stream, v.y);
  return true;
}

bool Float3::SerializeRaw(Float3& v, SerialStream& stream) {
  TransferFloat(stream, v.x);
  TransferFloat(stream, v.y);
  TransferFloat(stream, v.z);
  return true;
}

// ---- text forms -----------------------------------------------------------------------------

WideString Float3ToText(const Float3& v) {
  return StringFormat(u"%g, %g, %g", double{v.x}, double{v.y}, double{v.z});
}

bool Float3FromText(const WideString& text, Float3& out) {
  return ThreeNumbersFromText(text, &out.x);
}

WideString EulerAnglesToText(const EulerAngles& a) {
  return StringFormat(u"%g, %g, %g", double{a.pitch}, double{a.yaw}, double{a.roll});
}

bool EulerAnglesFromText(const WideString& text, EulerAngles& out) {
  return ThreeNumbersFromText(text, &out.pitch);
}

// out changes only after all three parts have parsed, so a rejected text leaves it whole.
bool QuatTransform::ParseText(QuatTransform& out, const WideString& text) {
  GrowableArray<WideString> parts;
  if (text.SplitToArrayMulti(parts, kTransformTextDelimiter, true) != 3) return false;
  Float3 translation{0.0f, 0.0f, 0.0f};
  EulerAngles angles{0.0f, 0.0f, 0.0f};
  Float3 scale{1.0f, 1.0f, 1.0f};
  if (!Float3FromText(parts[0], translation) || !EulerAnglesFromText(parts[1], angles) ||
      !Float3FromText(parts[2], scale)) {
    return false;
  }
  out.rotation = angles.ToQuaternion();
  out.translation = Float4::FromFloat3(translation);
  out.scale = Float4::FromFloat3(scale);
  return true;
}

// The separators in this format must match kTransformTextDelimiter, or ParseText cannot split the
// result. %g keeps six significant digits, so a round trip is approximate.
WideString QuatTransform::ToText() const {
  const EulerAngles a = EulerAngles::FromQuaternion(rotation);
  return StringFormat(u"%g, %g, %g | %g, %g, %g | %g, %g, %g", double{translation.x},
                      double{translation.y}, double{translation.z}, double{a.pitch},
                      double{a.yaw}, double{a.roll}, double{scale.x}, double{scale.y},
                      double{scale.z});
}

WideString QuatTransform::ToDebugText() const {
  const EulerAngles a = EulerAngles::FromQuaternion(rotation);
  WideString text = StringFormat(u"Rotation: P=%f Y=%f R=%f ", double{a.pitch}, double{a.yaw},
                                 double{a.roll});
  text.AppendFormatted(u"Translation: X=%f Y=%f Z=%f ", double{translation.x},
                       double{translation.y}, double{translation.z});
  text.AppendFormatted(u"Scale: X=%f Y=%f Z=%f", double{scale.x}, double{scale.y},
                       double{scale.z});
  return text;
}

WideString Matrix44::ToText() const {
  WideString text;
  for (int32 i = 0; i < 4; ++i) {
    text.AppendFormatted(u"[%f %f %f %f] ", double{m[i][0]}, double{m[i][1]}, double{m[i][2]},
                         double{m[i][3]});
  }
  return text;
}

// ---- numbers --------------------------------------------------------------------------------

bool EvaluateNumericExpression(WideString& text, float* out, int32 level) {
  ExpressionCursor cursor{text.Chars(), text.Len(), 0};
  const bool ok = Evaluate(cursor, out, level, 0);
  // This runs after a failure as well, so text then loses what had been read up to that point.
  text.RemoveAt(0, cursor.position);
  return ok;
}

bool ParseNumericExpression(WideString text, float* out) {
  int32 balance = 0;
  for (const char16* p = text.Chars(); *p != 0; ++p) {
    // Only the totals are compared: "2)(" passes here and fails below, where ")(" is left over.
    balance += *p == u'(' ? 1 : (*p == u')' ? -1 : 0);
  }
  if (balance != 0) return Fail(u"unbalanced brackets");
  float value;
  if (!EvaluateNumericExpression(text, &value, 0)) return Fail(u"the text could not be read");
  for (const char16* p = text.Chars(); *p != 0; ++p) {
    if (*p != kTextScanSeparator) return Fail(u"the text goes on after the expression");
  }
  *out = value;
  return true;
}

WideString FormatWithDigitGroups(int32 value) {
  WideString text = StringFormat(u"%d", value);
  WideString result;
  // The second test keeps a comma from following the sign: -123 has four characters, but the
  // fourth from the end is the minus.
  while (text.Len() > 3 && text.Chars()[text.Len() - 4] != u'-') {
    const WideString last(text.Chars() + text.Len() - 3, 3);
    // Each group goes in front of those already taken: 1234567 gives ",567", then ",234,567", and
    // text is left as "1".
    result = StringFormat(u",%s%s", last.Chars(), result.Chars());
    text.RemoveAt(text.Len() - 3, 3);
  }
  text.AppendUnits(result.Chars(), result.Len());
  return text;
}

uint64 NameTextHash64(const NameValue& name) {
  WideString text = name.ToString();
  char16* units = text.Data();
  const int32 n = text.Len();
  for (int32 i = 0; i < n; ++i) {
    if (units[i] >= u'A' && units[i] <= u'Z') units[i] = static_cast<char16>(units[i] + 32);
  }
  const uint64 hash = CityHash64(text.Chars(), static_cast<uint32>(n) * 2u);
  KEEL_ENSURE_MSG(hash != ~uint64{0}, "a name hashed to the reserved value");
  return hash;
}

// ---- diagnostics ----------------------------------------------------------------------------

bool QuatTransform::DebugEqualsMatrix(const Matrix44& matrix) const {
  const QuatTransform u = matrix.ToQuatTransform();
  const auto largest = [](const Float4& a, const Float4& b) {
    return std::fmax(std::fmax(std::fabs(a.x - b.x), std::fabs(a.y - b.y)),
                     std::fmax(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
  };
  const Float4 r{rotation.x, rotation.y, rotation.z, rotation.w};
  const Float4 ur{u.rotation.x, u.rotation.y, u.rotation.z, u.rotation.w};
  // Both signs of a quaternion are the same rotation, so a match with either one counts as equal.
  const Float4 negated{-ur.x, -ur.y, -ur.z, -ur.w};
  const float translationOff = largest(translation, u.translation);
  const float scaleOff = largest(scale, u.scale);
  const bool rotationSame =
      largest(r, ur) <= NearlyEqualTolerance || largest(r, negated) <= NearlyEqualTolerance;
  if (translationOff <= NearlyEqualTolerance && rotationSame && scaleOff <= NearlyEqualTolerance) {
    return true;
  }
  if (MathDiagnosticsLog.Passes(kLogLevelLog)) {
    // A scale or translation that is off by more than NearlyEqualTolerance but no more than
    // DiagnosticTolerance still returns false, with no message about it.
    if (scaleOff > DiagnosticTolerance) {
      KEEL_LOG(MathDiagnosticsLog, kLogLevelLog, u"Scale differs: matrix %s, transform %s",
               Float3ToText(u.scale.Xyz()).Chars(), Float3ToText(scale.Xyz()).Chars());
    }
    if (!rotationSame) {
      KEEL_LOG(MathDiagnosticsLog, kLogLevelLog,
               u"Rotation differs: matrix (%g, %g, %g, %g), transform (%g, %g, %g, %g)",
               double{ur.x}, double{ur.y}, double{ur.z}, double{ur.w}, double{r.x}, double{r.y},
               double{r.z}, double{r.w});
    }
    if (translationOff > DiagnosticTolerance) {
      KEEL_LOG(MathDiagnosticsLog, kLogLevelLog, u"Translation differs: matrix %s, transform %s",
               Float3ToText(u.translation.Xyz()).Chars(), Float3ToText(translation.Xyz()).Chars());
    }
  }
  return false;
}

void Matrix44::LogText() const {
  if (!MathLog.Passes(kLogLevelLog)) return;
  KEEL_LOG(MathLog, kLogLevelLog, u"%s", ToText().Chars());
}

void QuatTransform::LogText() const {
  if (!MathDiagnosticsLog.Passes(kLogLevelLog)) return;
  KEEL_LOG(MathDiagnosticsLog, kLogLevelLog, u"%s", ToDebugText().Chars());
}

void ReportMathError(const char16* message) {
  KEEL_LOG(MathLog, kLogLevelError, u"%s", message != nullptr ? message : u"");
  KEEL_ENSURE_MSG(false, "math error");
}

}  // namespace keel

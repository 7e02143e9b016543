// Curves: sampling a cubic Bezier segment into points, the clamped automatic tangent of a
// curve key, and the value range of the segments of keyed curves.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/math/math_types.h"

namespace keel {

// Appends count points (count >= 2, checked) of the segment with the four control points to
// out by forward differencing; returns the length of the polyline.
float EvaluateBezier3(const Float3* control, int32 count, GrowableArray<Float3>& out);
float EvaluateBezier4(const Float4* control, int32 count, GrowableArray<Float4>& out);

// The tangent of the middle of three keys: flat at an extreme, the average slope otherwise,
// limited near the neighbours' values so that the curve does not overshoot.
float ClampedKeyTangent(float prevValue, float prevTime, float value, float time,
                        float nextValue, float nextTime);

// Keys of one to six channels; the segment from k0 to k1 is cubic when k0's mode is 1, 3, 4
// or 5, else it runs between the end values.
template <int N>
struct CurveKey {
  float time;
  float value[N];
  float arriveTangent[N];
  float leaveTangent[N];
  uint8 interpMode;
};
using CurveKeyFloat = CurveKey<1>;
using CurveKeyFloat2 = CurveKey<2>;
using CurveKeyFloat3 = CurveKey<3>;
using CurveKeyFloat4 = CurveKey<4>;
using CurveKeyFloat6 = CurveKey<6>;

inline bool IsCubicCurveMode(uint8 mode) {
  return mode == 1 || mode == 3 || mode == 4 || mode == 5;
}

// The smallest and largest value of one channel over a segment, overshoot included.
void CurveSegmentRange(float& min, float& max, float y0, float leave0, float t0, float y1,
                       float arrive1, float t1, bool cubic);

// Folds each channel's segment range into mins and maxs (which the caller initialises).
template <int N>
void CurveKeySegmentRange(const CurveKey<N>& k0, const CurveKey<N>& k1, float* mins,
                          float* maxs) {
  const bool cubic = IsCubicCurveMode(k0.interpMode);
  for (int i = 0; i < N; ++i) {
    float lo, hi;
    CurveSegmentRange(lo, hi, k0.value[i], k0.leaveTangent[i], k0.time, k1.value[i],
                      k1.arriveTangent[i], k1.time, cubic);
    mins[i] = mins[i] < lo ? mins[i] : lo;
    maxs[i] = maxs[i] > hi ? maxs[i] : hi;
  }
}

}  // namespace keel

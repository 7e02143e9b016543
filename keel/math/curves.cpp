#include "keel/math/curves.h"

#include "keel/base/check.h"

namespace keel {

namespace {

// ClampedKeyTangent: below L or above U of the total rise the tangent is pulled toward the
// neighbouring segment's slope, by k times the distance from the threshold.
constexpr float kTangentLower = 1.0f / 3.0f;
constexpr float kTangentUpper = 2.0f / 3.0f;
constexpr float kTangentClamp = 3.0f;

template <class Point>
float Distance(const Point& a, const Point& b);
template <>
float Distance(const Float3& a, const Float3& b) {
  return (a - b).Length();
}
template <>
float Distance(const Float4& a, const Float4& b) {
  const Float4 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
}

template <class Point>
float EvaluateBezier(const Point* control, int32 count, GrowableArray<Point>& out) {
  KEEL_CHECK_MSG(control != nullptr && count >= 2, "Bezier sampling needs 4 points and 2 samples");
  const Point &p0 = control[0], &p1 = control[1], &p2 = control[2], &p3 = control[3];
  const float h = 1.0f / static_cast<float>(count - 1);
  const Point a = p3 - p2 * 3.0f + p1 * 3.0f - p0;
  const Point b = (p2 - p1 * 2.0f + p0) * 3.0f;
  const Point c = (p1 - p0) * 3.0f;
  Point d1 = ((a * h + b) * h + c) * h;
  Point d2 = (a * (6.0f * h) + b * 2.0f) * (h * h);
  const Point d3 = a * (6.0f * h * h * h);
  Point p = p0;
  out.Add(p);
  float length = 0.0f;
  for (int32 i = 1; i < count; ++i) {
    const Point previous = p;
    p = p + d1;
    d1 = d1 + d2;
    d2 = d2 + d3;
    length += Distance(p, previous);
    out.Add(p);
  }
  return length;
}

}  // namespace

float EvaluateBezier3(const Float3* control, int32 count, GrowableArray<Float3>& out) {
  return EvaluateBezier(control, count, out);
}

float EvaluateBezier4(const Float4* control, int32 count, GrowableArray<Float4>& out) {
  return EvaluateBezier(control, count, out);
}

float ClampedKeyTangent(float p, float tp, float q, float tq, float r, float tr) {
  const float dpq = q - p, dqr = r - q;
  if ((dpq >= 0.0f && dqr <= 0.0f) || (dpq <= 0.0f && dqr >= 0.0f)) return 0.0f;
  constexpr float eps = DegenerateEpsilon;
  const float s = (r - p) / std::fmax(tr - tp, eps);
  const float sA = dpq / std::fmax(tq - tp, eps);
  const float sB = dqr / std::fmax(tr - tq, eps);
  // r - p is not 0 here: the middle key is neither an extreme nor flat.
  const float alpha = dpq / (r - p);
  const bool rising = r - p > 0.0f;
  const auto pick = [rising](float x, float y) {
    return rising ? std::fmin(x, y) : std::fmax(x, y);
  };
  if (alpha < kTangentLower) return pick(s, s + (1.0f - alpha * kTangentClamp) * (sA - s));
  if (alpha > kTangentUpper) return pick(s, s + (alpha - kTangentUpper) * kTangentClamp * (sB - s));
  return s;
}

void CurveSegmentRange(float& min, float& max, float y0, float leave0, float t0, float y1,
                       float arrive1, float t1, bool cubic) {
  min = std::fmin(y0, y1);
  max = std::fmax(y0, y1);
  if (!cubic) return;
  const float delta = t1 - t0;
  const float m0 = leave0 * delta, m1 = arrive1 * delta;
  // The Hermite curve's derivative over the segment's parameter s is A s^2 + B s + m0; its roots
  // inside (0, 1) are the interior extrema.
  const float A = 3.0f * (m0 + m1) + 6.0f * y0 - 6.0f * y1;
  const float B = 6.0f * y1 - (4.0f * m0 + 6.0f * y0 + 2.0f * m1);
  const auto include = [&](float s) {
    if (!(s > 0.0f && s < 1.0f)) return;
    const float s2 = s * s, s3 = s2 * s;
    const float h = (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * m0 + (3 * s2 - 2 * s3) * y1 +
                    (s3 - s2) * m1;
    min = std::fmin(min, h);
    max = std::fmax(max, h);
  };
  if (A == 0.0f) {
    // A derivative of first degree (as when the curve is a parabola) has its one root.
    if (B != 0.0f) include(-m0 / B);
    return;
  }
  const float disc = B * B - 4.0f * A * m0;
  if (!(disc >= 0.0f)) return;
  // The form without cancellation: q and m0 / q are the two roots' numerators.
  const float q = -0.5f * (B + std::copysign(std::sqrt(disc), B));
  include(q / A);
  if (q != 0.0f) include(m0 / q);
}

}  // namespace keel
